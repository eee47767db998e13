# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build (tests run under them).
# Leaks found in system libraries are suppressed in tests/lsan.supp, never by turning the checker off.
if(VELLMOOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC 12's flow analysis is confused by sanitizer instrumentation and reports uninitialised values
  # inside libstdc++ (std::regex, std::function); the same code is clean in the release build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  endif()
endif()
