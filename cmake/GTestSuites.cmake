# Registers a GoogleTest executable with CTest one test suite at a time: each
# suite runs in a process of its own ("<prefix>.<Suite>", --gtest_filter
# "<Suite>.*"), so a sanitizer build pays its start-up once per suite rather
# than once per test. The suites are listed when CTest runs (the executable
# asked with --gtest_list_tests), so a suite added needs no new configure.
#
#   kelvara_add_gtest_suites(<target> PREFIX <prefix> [EXCLUDE <regex>]
#                            [ENVIRONMENT <var=value>] [TIMEOUT <seconds>])
#
# Suites whose name matches EXCLUDE are not registered.
function(kelvara_add_gtest_suites target)
  cmake_parse_arguments(S "" "PREFIX;EXCLUDE;ENVIRONMENT;TIMEOUT" "" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 900)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT "
set(_exe \"$<TARGET_FILE:${target}>\")
execute_process(COMMAND \"\${_exe}\" --gtest_list_tests
                OUTPUT_VARIABLE _listing RESULT_VARIABLE _status TIMEOUT 60
                WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
if(NOT _status EQUAL 0)
  add_test(\"${S_PREFIX}.listing_failed\" \"\${_exe}\" --gtest_list_tests)
  return()
endif()
string(REPLACE \"\\n\" \";\" _lines \"\${_listing}\")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES \"^([^ .#][^ .]*)\\\\.\")
    continue()
  endif()
  set(_suite \"\${CMAKE_MATCH_1}\")
  if(NOT \"${S_EXCLUDE}\" STREQUAL \"\" AND _suite MATCHES \"${S_EXCLUDE}\")
    continue()
  endif()
  add_test(\"${S_PREFIX}.\${_suite}\" \"\${_exe}\" \"--gtest_filter=\${_suite}.*\")
  set_tests_properties(\"${S_PREFIX}.\${_suite}\" PROPERTIES
    ENVIRONMENT \"${S_ENVIRONMENT}\" TIMEOUT ${S_TIMEOUT}
    WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
