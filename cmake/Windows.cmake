# Windows (MinGW-w64) parts of the build, included from the top-level
# CMakeLists.txt before any target is defined.
#
# - The 32-bit DLL realigns the stack on entry to every function: Windows
#   callers guarantee only 4-byte alignment, the compiler assumes 16, and
#   the SSE2 spills would fault inside the host.
# - Lua 5.1 for Windows (lua51.dll, its import library, lua.exe) is built
#   from Debian's source package with the same compilers, as a build step.
#   The module imports its Lua functions from lua51.dll; lua.exe runs the
#   test scripts under wine.
# - Every aligned vector move is encoded as its unaligned twin: Windows
#   callers do not align the stack to 32 bytes for the AVX2 kernels' spills,
#   and an unaligned move costs nothing on aligned data. This compiler
#   already spills with unaligned moves; the option keeps a fault out with
#   any other. tests/windows/check_alignment.sh checks the DLLs.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-mstackrealign)
  # (The options of two AVX2 sources for 32-bit code: smooth/CMakeLists.txt.)
endif()
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-Wa,-muse-unaligned-vector-move KESSROND_HAVE_UNALIGNED_VECTOR_MOVE)
if(KESSROND_HAVE_UNALIGNED_VECTOR_MOVE)
  add_compile_options(-Wa,-muse-unaligned-vector-move)
else()
  message(WARNING "The assembler lacks -muse-unaligned-vector-move (binutils 2.38 or later); "
                  "the Windows tests check the DLLs for aligned 256-bit moves")
endif()

# The tool and the benchmarks need libraries Debian has only for Linux; off
# unless asked for.
set(KESSROND_BUILD_TOOL OFF CACHE BOOL "Build the kessrond command-line tool")
set(KESSROND_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks (needs Google Benchmark)")

include(ExternalProject)
set(KESSROND_LUA51_SOURCE_DIR "" CACHE PATH
    "An unpacked Lua 5.1.5 source tree to use instead of `apt-get source lua5.1`")
set(KESSROND_LUA51_PREFIX ${CMAKE_BINARY_DIR}/lua51)
ExternalProject_Add(lua51_windows
  PREFIX ${CMAKE_BINARY_DIR}/lua51-build
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/lua51
  # (not the default folder, whose cache names where lua51/ used to be)
  BINARY_DIR ${CMAKE_BINARY_DIR}/lua51-build/build
  DOWNLOAD_COMMAND ${CMAKE_COMMAND} -DDEST=${CMAKE_BINARY_DIR}/lua51-build/lua5.1
                   -DFROM=${KESSROND_LUA51_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/lua51/fetch.cmake
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
             -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX=${KESSROND_LUA51_PREFIX}
             -DLUA_SOURCE_DIR=${CMAKE_BINARY_DIR}/lua51-build/lua5.1
  BUILD_BYPRODUCTS ${KESSROND_LUA51_PREFIX}/lib/liblua51.dll.a
)
# The interpreter and its DLL sit next to Kessrond.dll, where lua.exe
# finds both DLLs without any path setting.
ExternalProject_Add_Step(lua51_windows beside_module
  DEPENDEES install
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESSROND_LUA51_PREFIX}/bin/lua51.dll
          ${KESSROND_LUA51_PREFIX}/bin/lua.exe ${CMAKE_BINARY_DIR})
file(MAKE_DIRECTORY ${KESSROND_LUA51_PREFIX}/include)
add_library(kessrond_lua51 SHARED IMPORTED GLOBAL)
set_target_properties(kessrond_lua51 PROPERTIES
  IMPORTED_LOCATION ${KESSROND_LUA51_PREFIX}/bin/lua51.dll
  IMPORTED_IMPLIB ${KESSROND_LUA51_PREFIX}/lib/liblua51.dll.a
  INTERFACE_INCLUDE_DIRECTORIES ${KESSROND_LUA51_PREFIX}/include)
add_dependencies(kessrond_lua51 lua51_windows)
set(LUA_INCLUDE_DIR ${KESSROND_LUA51_PREFIX}/include CACHE PATH "Directory with the Lua 5.1 headers" FORCE)
set(LUA_LIBRARY ${KESSROND_LUA51_PREFIX}/lib/liblua51.dll.a CACHE FILEPATH "The Lua 5.1 library" FORCE)

# A Lua module DLL: imports Lua from lua51.dll and otherwise only DLLs that
# every Windows has (the C++ runtime, libgcc and
# winpthread are linked in), exporting only what it declares dllexport.
function(kessrond_windows_lua_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll")
  target_link_libraries(${target} PRIVATE kessrond_lua51)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--exclude-all-symbols -Wl,--exclude-libs,ALL -s)
endfunction()
