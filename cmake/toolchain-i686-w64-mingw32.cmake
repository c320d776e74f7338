# 32-bit Windows with mingw-w64: the library's own target.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZMRA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Conversions are specified in IEEE double precision; x87 arithmetic would
# round some intermediate results twice.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
