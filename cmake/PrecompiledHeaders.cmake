# Precompiled headers: the standard library (and, for tests, GoogleTest) parsed once per kind of
# target instead of once per translation unit.
#
# Two holders own the precompiled headers: vellmoor_pch_library (static libraries: -fPIC) and
# vellmoor_pch_test (test programs: -fPIE; tests/CMakeLists.txt makes it). Every other target of that
# kind reuses its holder's header (PRECOMPILE_HEADERS_REUSE_FROM) through vellmoor_use_pch(). A holder
# carries no compile definitions of its own, so each user's definitions are a superset of the
# holder's, which GCC accepts. A user with flags the header does not fit makes GCC ignore it
# (-Winvalid-pch says so) and parse the headers as usual: the result is the same, only slower.
# Only system headers go in: a change to one of our own headers must not rebuild every object.
# VELLMOOR_PCH (top CMakeLists) turns them off.

set(VELLMOOR_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# vellmoor_pch_holder(<target> EXECUTABLE|LIBRARY HEADERS <headers>... [LIBS <libs>...])
# A target that only owns a precompiled header: an empty source, the given headers.
function(vellmoor_pch_holder target kind)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT VELLMOOR_PCH)
    return()
  endif()
  set(source ${PROJECT_SOURCE_DIR}/cmake/PchHolder.cpp)
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${target} ${source})
  else()
    add_library(${target} STATIC ${source})
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vellmoor_warnings)
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
endfunction()

# vellmoor_use_pch(<target> <holder>): the target's C++ sources take the holder's precompiled header.
function(vellmoor_use_pch target holder)
  if(VELLMOOR_PCH AND TARGET ${holder})
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${holder})
  endif()
endfunction()

vellmoor_pch_holder(vellmoor_pch_library LIBRARY HEADERS ${VELLMOOR_PCH_STD_HEADERS})
