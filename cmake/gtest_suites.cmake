# Run with cmake -P after the unit test program is linked: lists its googletest suites
# and writes ctest tests to OUT, which ctest includes: the suites dealt round-robin into GROUPS
# tests (8 unless given), each the program with --gtest_filter=SUITE.*:SUITE.*... Under the
# sanitizers a start of the program costs more than most suites (about 0.4 s of a core each),
# so one process per suite spent three quarters of the unit run starting; a handful of groups
# keeps the cores busy with tests, and a failure still shows by test name in its output.
#
#   -D PROGRAM=<test program> -D OUT=<file> -D WORKING_DIRECTORY=<dir> -D ENVIRONMENT=<k=v;...>
#   [-D GROUPS=<count>]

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

if(NOT DEFINED GROUPS)
  set(GROUPS 8)
endif()
if(count LESS GROUPS)
  set(GROUPS ${count})
endif()
foreach(group RANGE 1 ${GROUPS})
  set(filter_${group} "")
endforeach()
set(index 0)
foreach(suite IN LISTS suites)
  math(EXPR group "${index} % ${GROUPS} + 1")
  if(filter_${group} STREQUAL "")
    set(filter_${group} "${suite}.*")
  else()
    string(APPEND filter_${group} ":${suite}.*")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

set(script "")
foreach(group RANGE 1 ${GROUPS})
  set(name "unit_${group}_of_${GROUPS}")
  string(APPEND script "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter_${group}}]==])\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]")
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
