# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads, msvcrt).
# The third-party prefixes built by scripts/windows/thirdparty.sh come in through the
# environment variable TESSEL_WIN_PREFIXES (colon-separated), so that CMake's try_compile
# runs, which read this file again, see them as well.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSEL_MINGW_TRIPLET}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TESSEL_MINGW_TRIPLET})
if(DEFINED ENV{TESSEL_WIN_PREFIXES})
  string(REPLACE ":" ";" TESSEL_WIN_PREFIX_LIST "$ENV{TESSEL_WIN_PREFIXES}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${TESSEL_WIN_PREFIX_LIST})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
