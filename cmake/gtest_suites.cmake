# Run after a test program is linked, and by ctest (through the program's
# include file) when the program is newer than its list: asks the program
# for its tests and writes one ctest entry per test suite, which runs the
# suite's cases in one process.
#
# Expects EXE, WORKING_DIR, CTEST_FILE, TIMEOUT, TIMEOUT_PER_COST,
# ENVIRONMENT (a list, for the listing and the runs), RUN_ENVIRONMENT (a
# list, added for the runs alone: the run's scratch space), FIXTURES (the
# fixtures every suite requires) and COSTS (suite, seconds, suite, seconds,
# ...). A suite's TIMEOUT is its TIMEOUTS seconds (suite, seconds, ...), else
# TIMEOUT, or TIMEOUT_PER_COST times its COSTS seconds when that is longer.
foreach(assignment IN LISTS ENVIRONMENT)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${assignment}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
execute_process(
  COMMAND ${EXE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIR}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with a dot
  # (typed and parameterised suites add a comment after it).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${EXE} lists no tests:\n${listing}")
endif()

set(content "")
foreach(suite IN LISTS suites)
  set(cost 0)
  list(FIND COSTS "${suite}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET COSTS ${at} cost)
  endif()
  set(timeout ${TIMEOUT})
  if(TIMEOUT_PER_COST)
    math(EXPR scaled "${cost} * ${TIMEOUT_PER_COST}")
    if(scaled GREATER timeout)
      set(timeout ${scaled})
    endif()
  endif()
  list(FIND TIMEOUTS "${suite}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET TIMEOUTS ${at} timeout)
  endif()
  set(run_environment ${ENVIRONMENT} ${RUN_ENVIRONMENT})
  string(APPEND content
    "add_test([=[${suite}]=] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " TIMEOUT ${timeout} COST ${cost} ENVIRONMENT [==[${run_environment}]==]"
    " FIXTURES_REQUIRED [==[${FIXTURES}]==])\n")
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
