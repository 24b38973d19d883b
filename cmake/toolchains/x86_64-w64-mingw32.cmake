# 64-bit Windows, cross-built with Debian's MinGW-w64: cmake --preset windows-x64
set(KESSROND_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
