# 64-bit Windows with mingw-w64: the same library for 64-bit hosts.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZMRA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
