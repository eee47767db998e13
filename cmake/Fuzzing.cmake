# The fuzz build: every library gets libFuzzer's coverage instrumentation (the code itself is the
# same as in the other builds); only the programs of tests/fuzz link the fuzzing engine.
if(VELLMOOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELLMOOR_FUZZ needs clang (libFuzzer); scripts/fuzz configures it")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
