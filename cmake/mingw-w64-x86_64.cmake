# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, whose C++
# runtime has std::thread and std::jthread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZERIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZERIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZERIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZERIN_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only: the host's /usr/include would bring its
# own C library's headers into the build.
set(CMAKE_FIND_ROOT_PATH /usr/${ZERIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
