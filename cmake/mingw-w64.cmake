# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# variant, which has std::thread); the tests run under wine.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# Only the mingw sysroot and the folders handed in through CMAKE_PREFIX_PATH
# (the static builds of curl and libarchive): never the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)

# One self-contained exe: the C and C++ runtimes and winpthreads linked in,
# so that it imports only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian puts the 64-bit wine launcher here, not on PATH.
find_program(WINE_LAUNCHER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT WINE_LAUNCHER)
  find_program(WINE_LAUNCHER NAMES wine64 wine)
endif()
if(WINE_LAUNCHER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_LAUNCHER})
endif()
