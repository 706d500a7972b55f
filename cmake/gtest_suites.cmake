# Run with cmake -P after the unit test program is linked: lists its googletest suites
# and writes one ctest test per suite (the program with --gtest_filter=SUITE.*) to OUT,
# which ctest includes. One process per suite instead of one per test: under the
# sanitizers each start costs more than most tests, and a suite's failures still
# show by name in its output.
#
#   -D PROGRAM=<test program> -D OUT=<file> -D WORKING_DIRECTORY=<dir> -D ENVIRONMENT=<k=v;...>

foreach(var PROGRAM OUT WORKING_DIRECTORY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gtest_suites.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${PROGRAM} failed (${result}):\n${listing}\n${errors}")
endif()

# A suite is a line that does not start with a space: "Suite." or "Prefix/Suite.  # TypeParam = ...".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
list(LENGTH suites count)
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no tests:\n${listing}")
endif()

set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()

# Rewritten only when the suites change, so ctest's view of them moves with the program.
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL script)
  file(WRITE ${OUT} "${script}")
endif()
