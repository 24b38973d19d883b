# Shared part of the MinGW-w64 cross toolchains; the per-target files set
# KESSROND_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR, then include this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The posix-threads flavour of Debian's compilers: its C++ runtime has
# std::thread and std::mutex.
set(CMAKE_C_COMPILER ${KESSROND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESSROND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KESSROND_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESSROND_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
