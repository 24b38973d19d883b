# The signature table of api/signatures.h as a Lua file, for the Lua
# tests: kessrond_write_lua_signatures(PATH) writes PATH at configure time
# (again whenever the header changes). The file returns a list in
# registration order; entry i is
#   {name = "RotBlur_L", inplace = true, amount = 4, arity = 8,
#    args = {{name = "buffer", kind = "pixels"}, ...}}
# and the list also maps each name to its entry.
set(KESSROND_SIGNATURES_HEADER ${CMAKE_CURRENT_LIST_DIR}/../api/signatures.h)

function(kessrond_write_lua_signatures path)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESSROND_SIGNATURES_HEADER})
  file(STRINGS ${KESSROND_SIGNATURES_HEADER} rows
       REGEX "^ *{\"[A-Za-z_]+\", ResultKind::k[A-Za-z]+, \"[A-Za-z]+\", \"[^\"]*\"},$")
  set(lua "-- Written by the build from api/signatures.h; do not edit.\nlocal S = {\n")
  set(count 0)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "{\"([A-Za-z_]+)\", ResultKind::k([A-Za-z]+), \"([A-Za-z]+)\", \"([^\"]*)\"}" _ "${row}")
    set(name ${CMAKE_MATCH_1})
    set(result ${CMAKE_MATCH_2})
    set(amount_name ${CMAKE_MATCH_3})
    string(REPLACE " " ";" words "${CMAKE_MATCH_4}")
    set(args "")
    set(position 0)
    set(amount 0)
    foreach(word IN LISTS words)
      math(EXPR position "${position} + 1")
      string(REPLACE ":" ";" pair "${word}")
      list(GET pair 0 arg)
      list(GET pair 1 kind)
      string(APPEND args "{name = \"${arg}\", kind = \"${kind}\"}, ")
      if(arg STREQUAL amount_name)
        set(amount ${position})
      endif()
    endforeach()
    if(result STREQUAL "InPlace")
      set(inplace true)
    else()
      set(inplace false)
    endif()
    string(APPEND lua "  {name = \"${name}\", inplace = ${inplace}, amount = ${amount}, arity = ${position},\n"
                      "   args = {${args}}},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  # Every row of the table must have been understood.
  file(STRINGS ${KESSROND_SIGNATURES_HEADER} all_rows REGEX "^ *{\"[A-Za-z_]+\", ResultKind::")
  list(LENGTH all_rows expected)
  if(count EQUAL 0 OR NOT count EQUAL expected)
    message(FATAL_ERROR "${KESSROND_SIGNATURES_HEADER}: ${count} of ${expected} signature rows read")
  endif()
  string(APPEND lua "}\nfor _, s in ipairs(S) do S[s.name] = s end\nreturn S\n")
  file(CONFIGURE OUTPUT ${path} CONTENT "${lua}" @ONLY)
endfunction()
