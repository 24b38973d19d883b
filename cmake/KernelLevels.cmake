# Test-only builds of the Lua module pinned to one kernel level, so that the
# same Lua scripts also run the kernels of the levels below the processor's
# best (common/kernel_level.h):
#
#   kessrond_level_module(sse2)   ->  target Kessrond_level_sse2,
#                                     <build>/level-sse2/Kessrond.so (.dll),
#                                     and a copy of pixbuf beside it
#
# Each compiles the module's face and common/kernel_level.cpp with
# KESSROND_KERNEL_LEVEL and links the one kessrond_core built for all. Its
# own kernel_level object defines every symbol of the core's copy, so the
# linker never takes that copy from the archive (and would stop at a
# duplicate symbol if it did).
set(KESSROND_KERNEL_LEVELS reference portable sse2 avx2 avx512)

function(kessrond_level_module level)
  list(FIND KESSROND_KERNEL_LEVELS ${level} value)
  if(value LESS 0)
    message(FATAL_ERROR "No kernel level '${level}' (${KESSROND_KERNEL_LEVELS})")
  endif()
  set(target Kessrond_level_${level})
  kessrond_lua_module(${target} ${PROJECT_SOURCE_DIR}/common/kernel_level.cpp)
  target_compile_definitions(${target} PRIVATE KESSROND_KERNEL_LEVEL=${value})
  set(dir ${CMAKE_BINARY_DIR}/level-${level})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${dir})
  # The scripts' pixbuf helper beside it, so one search path finds both.
  if(TARGET pixbuf)
    add_dependencies(${target} pixbuf)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:pixbuf> ${dir})
  endif()
endfunction()

# The levels below the best one this build can have: the reference kernels
# everywhere, the portable ones, SSE2 and AVX2 on x86 (the default module runs the best level,
# AVX-512 where the processor has it; elsewhere the AVX2 module runs what the
# default one does; off x86 the default module runs the portable level).
set(KESSROND_PINNED_LEVELS reference)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86|X86)$" AND NOT EMSCRIPTEN)
  list(APPEND KESSROND_PINNED_LEVELS portable sse2 avx2)
endif()
