# Run by ctest (through a test include file, see vellmoor_test_dir): lists a test program's suites
# and writes one ctest test per suite, each running that suite's tests in one process.
#
# vellmoor_discover_suites(EXECUTABLE <program> EXECUTOR <launcher...> WORKING_DIR <dir>
#                          PREFIX <name prefix> COST <seconds> CTEST_FILE <file to write>)
function(vellmoor_discover_suites)
  cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIR;PREFIX;COST;CTEST_FILE" "EXECUTOR" ${ARGN})
  execute_process(COMMAND ${ARG_EXECUTOR} "${ARG_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIR}" TIMEOUT 120
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
  endif()
  # A suite line starts in the first column: "Suite." or "Instance/Suite.", maybe with a comment.
  set(output "\n${output}")
  string(REGEX MATCHALL "\n[A-Za-z0-9_/]+\\." suite_lines "${output}")
  set(script "")
  set(cost "")
  if(ARG_COST)
    set(cost " COST ${ARG_COST}")
  endif()
  foreach(line IN LISTS suite_lines)
    string(STRIP "${line}" suite)
    string(REGEX REPLACE "\\.$" "" suite "${suite}")
    # Each test keeps the ten minutes it had as a ctest test of its own.
    string(REGEX MATCH "\n${suite}\\.[^\n]*(\n  [^\n]*)*" block "${output}")
    string(REGEX MATCHALL "\n  " tests "${block}")
    list(LENGTH tests count)
    if(count LESS 1)
      set(count 1)
    endif()
    math(EXPR timeout "600 * ${count}")
    set(name "${ARG_PREFIX}${suite}")
    set(command "")
    foreach(part IN LISTS ARG_EXECUTOR ARG_EXECUTABLE)
      string(APPEND command " [==[${part}]==]")
    endforeach()
    string(APPEND script
      "add_test([==[${name}]==]${command} [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==]"
      " TIMEOUT ${timeout}${cost})\n")
  endforeach()
  file(WRITE "${ARG_CTEST_FILE}" "${script}")
endfunction()
