# Shared part of the mingw-w64 toolchain files: cross compilers of the
# posix thread model (so that the C++ runtime has std::thread and friends,
# linked statically), the target's sysroot, and Wine as the emulator that
# runs the cross-built tests on the build machine.
#
# Expects ZMRA_MINGW_TRIPLE, e.g. i686-w64-mingw32.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(_zmra_bin_hints /usr/bin)
find_program(CMAKE_C_COMPILER NAMES ${ZMRA_MINGW_TRIPLE}-gcc-posix ${ZMRA_MINGW_TRIPLE}-gcc
             HINTS ${_zmra_bin_hints} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZMRA_MINGW_TRIPLE}-g++-posix ${ZMRA_MINGW_TRIPLE}-g++
             HINTS ${_zmra_bin_hints} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZMRA_MINGW_TRIPLE}-windres HINTS ${_zmra_bin_hints})
find_program(ZMRA_OBJDUMP NAMES ${ZMRA_MINGW_TRIPLE}-objdump HINTS ${_zmra_bin_hints})

set(CMAKE_FIND_ROOT_PATH /usr/${ZMRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and try_run go through Wine (wine-run.sh). The prefix comes from
# the environment (WINEPREFIX; scripts/test makes a throwaway one), and so
# do Wine's debug channels (WINEDEBUG, silent by default).
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
