# Sanitizer and fuzzing builds. Both change the flags of every target, so they get a build
# directory of their own, configured with clang: -DCMAKE_C_COMPILER=clang
# -DCMAKE_CXX_COMPILER=clang++. Both can be on in one build (scripts/test.sh, build-clang/):
# the unit tests then run under the sanitizers and the harnesses are built beside them.
option(KESTROW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTROW_FUZZ "Build the libFuzzer harnesses of tests/fuzz (clang; sanitizers included)" OFF)

if(KESTROW_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KESTROW_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

if(KESTROW_SANITIZE OR KESTROW_FUZZ)
  # Undefined behaviour stops the program, so a test or a fuzzer cannot run past it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KESTROW_FUZZ)
  # Coverage feedback for all code; the harnesses alone link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
