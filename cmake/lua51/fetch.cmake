# Unpacks Lua 5.1 from Debian's source package into DEST, once:
#   cmake -DDEST=<dir> [-DFROM=<unpacked tree>] -P fetch.cmake
# FROM takes an already unpacked tree instead (a machine without source
# indexes); otherwise `apt-get source lua5.1` fetches and patches it.
if(EXISTS "${DEST}/src/lua.h")
  return()
endif()
file(REMOVE_RECURSE "${DEST}" "${DEST}.tmp")
if(FROM)
  if(NOT EXISTS "${FROM}/src/lua.h")
    message(FATAL_ERROR "No Lua 5.1 source tree at '${FROM}'")
  endif()
  file(COPY "${FROM}/" DESTINATION "${DEST}")
  return()
endif()
file(MAKE_DIRECTORY "${DEST}.tmp")
execute_process(COMMAND apt-get source -qq lua5.1
                WORKING_DIRECTORY "${DEST}.tmp" RESULT_VARIABLE rc)
file(GLOB unpacked LIST_DIRECTORIES true "${DEST}.tmp/lua5.1-*")
list(FILTER unpacked INCLUDE REGEX "/lua5\\.1-[0-9.]+$")
if(NOT rc EQUAL 0 OR NOT unpacked)
  message(FATAL_ERROR "apt-get source lua5.1 failed: run ./deps.sh windows (it enables the "
                      "source indexes), or pass -DKESSROND_LUA51_SOURCE_DIR=<unpacked tree>")
endif()
list(GET unpacked 0 unpacked)
file(RENAME "${unpacked}" "${DEST}")
file(REMOVE_RECURSE "${DEST}.tmp")
