# Lua headers. The module itself links against no Lua library: the
# interpreter that loads it provides the Lua functions.
#
# KESSROND_LUA chooses the Lua that Kessrond.so is built for: 5.1 (the
# default; LuaJIT loads the 5.1 module too), 5.2, 5.3 or 5.4.
# KESSROND_LUA_INCLUDE_DIR names that Lua's headers directly; given alone,
# the version of its lua.h decides (luarocks passes its target's headers).
if(EMSCRIPTEN)
  return()  # the WebAssembly build has no Lua face
endif()
set(KESSROND_LUA_VERSIONS 5.1 5.2 5.3 5.4)
set(KESSROND_LUA "" CACHE STRING
    "Lua version of Kessrond.so: 5.1 (default; also LuaJIT), 5.2, 5.3 or 5.4")
set_property(CACHE KESSROND_LUA PROPERTY STRINGS ${KESSROND_LUA_VERSIONS})
set(KESSROND_LUA_INCLUDE_DIR "" CACHE PATH
    "Headers of the Lua that Kessrond.so is built for (default: found for KESSROND_LUA)")

# kessrond_lua_header_version(DIR OUT): the version (5.1 ...) of DIR/lua.h,
# or "" when there is none.
function(kessrond_lua_header_version dir out)
  set(version "")
  if(dir AND EXISTS "${dir}/lua.h")
    file(STRINGS "${dir}/lua.h" line REGEX "^#define[ \t]+LUA_VERSION_NUM[ \t]+[0-9]+")
    if(line MATCHES "LUA_VERSION_NUM[ \t]+5(0[1-4])")
      math(EXPR minor "${CMAKE_MATCH_1}")
      set(version "5.${minor}")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The headers of every version, each in its own cache variable:
# LUA_INCLUDE_DIR (5.1, also the tool's and the test hosts') and
# LUA52_INCLUDE_DIR, LUA53_INCLUDE_DIR, LUA54_INCLUDE_DIR. A directory whose
# lua.h is of another version does not count.
foreach(version IN LISTS KESSROND_LUA_VERSIONS)
  string(REPLACE "." "" digits ${version})
  if(version STREQUAL "5.1")
    set(var LUA_INCLUDE_DIR)
    set(suffixes lua5.1 lua51 luajit-2.1)
  else()
    set(var LUA${digits}_INCLUDE_DIR)
    set(suffixes lua${version} lua${digits})
    if(WIN32)
      continue()  # the Windows build is for Lua 5.1 only
    endif()
  endif()
  find_path(${var} lua.h PATH_SUFFIXES ${suffixes} DOC "Directory with the Lua ${version} headers")
  kessrond_lua_header_version("${${var}}" found)
  if(found STREQUAL version)
    set(KESSROND_LUA${digits}_HEADERS "${${var}}")
  else()
    set(KESSROND_LUA${digits}_HEADERS "")
  endif()
endforeach()

# The version and the headers of Kessrond.so.
kessrond_lua_header_version("${KESSROND_LUA_INCLUDE_DIR}" given)
if(KESSROND_LUA_INCLUDE_DIR AND NOT given)
  message(FATAL_ERROR "KESSROND_LUA_INCLUDE_DIR: no Lua 5.1 to 5.4 lua.h in ${KESSROND_LUA_INCLUDE_DIR}")
endif()
set(KESSROND_LUA_VERSION "${KESSROND_LUA}")
if(NOT KESSROND_LUA_VERSION)
  set(KESSROND_LUA_VERSION "${given}")
endif()
if(NOT KESSROND_LUA_VERSION)
  set(KESSROND_LUA_VERSION 5.1)
endif()
if(NOT KESSROND_LUA_VERSION IN_LIST KESSROND_LUA_VERSIONS)
  message(FATAL_ERROR "KESSROND_LUA is ${KESSROND_LUA}: 5.1, 5.2, 5.3 or 5.4")
endif()
if(WIN32 AND NOT KESSROND_LUA_VERSION STREQUAL "5.1")
  message(FATAL_ERROR "the Windows module is built for Lua 5.1 only")
endif()
string(REPLACE "." "" digits ${KESSROND_LUA_VERSION})
if(given)
  if(NOT given STREQUAL KESSROND_LUA_VERSION)
    message(FATAL_ERROR "KESSROND_LUA is ${KESSROND_LUA_VERSION} but ${KESSROND_LUA_INCLUDE_DIR}/lua.h is Lua ${given}")
  endif()
  set(KESSROND_MODULE_LUA_HEADERS "${KESSROND_LUA_INCLUDE_DIR}")
elseif(WIN32)
  set(KESSROND_MODULE_LUA_HEADERS "${LUA_INCLUDE_DIR}")  # Lua built from source
else()
  set(KESSROND_MODULE_LUA_HEADERS "${KESSROND_LUA${digits}_HEADERS}")
endif()
if(NOT KESSROND_MODULE_LUA_HEADERS)
  message(FATAL_ERROR "Lua ${KESSROND_LUA_VERSION} headers not found (Debian: liblua${KESSROND_LUA_VERSION}-dev, "
                      "for 5.1 liblua5.1-0-dev); set KESSROND_LUA_INCLUDE_DIR")
endif()
message(STATUS "Kessrond.so for Lua ${KESSROND_LUA_VERSION} (headers in ${KESSROND_MODULE_LUA_HEADERS})")

# The Lua 5.1 library, for programs that embed an interpreter (the tool,
# the test hosts).
find_library(LUA_LIBRARY NAMES lua5.1 lua51 DOC "The Lua 5.1 library")
