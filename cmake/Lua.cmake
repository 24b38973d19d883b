# Lua 5.1 headers. The module itself links against no Lua library: the
# interpreter that loads it provides the Lua functions.
find_path(LUA_INCLUDE_DIR lua.h
  PATH_SUFFIXES lua5.1 lua51 luajit-2.1
  DOC "Directory with the Lua 5.1 headers")
if(NOT LUA_INCLUDE_DIR)
  message(FATAL_ERROR "Lua 5.1 headers not found (Debian: liblua5.1-0-dev); set LUA_INCLUDE_DIR")
endif()
# The Lua library, for programs that embed an interpreter (the tool, tests).
find_library(LUA_LIBRARY NAMES lua5.1 lua51 DOC "The Lua 5.1 library")
