# Bit-exact double arithmetic on every target: no fused multiply-add, no
# fast-math reassociation, and on 32-bit x86 SSE2 instead of the x87 unit,
# whose extended precision would change results (not for emscripten, which
# calls WebAssembly x86).
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$" AND NOT EMSCRIPTEN)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()
# GCC 12 reports overlapping copies inside std::string concatenation in
# C++20 that cannot happen (a known false positive of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

# Address and undefined-behaviour sanitizers for the whole tree.
option(KESSROND_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KESSROND_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Tests that load the instrumented code into a program that is not (the
  # Lua interpreters, Python, the gegl tool) put the sanitizer runtimes first.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(KESSROND_SANITIZER_PRELOAD_ENV "LD_PRELOAD=${asan_runtime}:${ubsan_runtime}"
      "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# The fuzz and tsan presets: the whole tree, the core included, built with
# the fuzzer's coverage and ASan/UBSan, or with ThreadSanitizer (clang only;
# those presets build just their test programs).
option(KESSROND_FUZZ "Build the libFuzzer harness (needs clang)" OFF)
option(KESSROND_TSAN "Build the host-threads test with ThreadSanitizer (needs clang)" OFF)
if((KESSROND_FUZZ OR KESSROND_TSAN) AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KESSROND_FUZZ and KESSROND_TSAN need clang (the fuzz and tsan presets set it)")
endif()
if(KESSROND_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KESSROND_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
