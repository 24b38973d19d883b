# 64-bit ARM Linux, cross-built with Debian's aarch64-linux-gnu compilers
# against Debian's arm64 libraries installed through multiarch (./deps.sh
# arm64): cmake --preset linux-arm64. The tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries, headers and CMake packages from /usr/lib/aarch64-linux-gnu and
# /usr/include/aarch64-linux-gnu before the generic directories; programs
# are the build machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Every test program built here runs through the user-mode emulator; the
# arm64 libraries it loads are found in their multiarch directories.
find_program(KESSROND_QEMU_AARCH64 qemu-aarch64)
if(KESSROND_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESSROND_QEMU_AARCH64})
endif()
