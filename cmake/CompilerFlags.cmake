# Bit-exact double arithmetic on every target: no fused multiply-add, no
# fast-math reassociation, and on 32-bit x86 SSE2 instead of the x87 unit,
# whose extended precision would change results.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

# Address and undefined-behaviour sanitizers for the whole tree.
option(KESSROND_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KESSROND_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
