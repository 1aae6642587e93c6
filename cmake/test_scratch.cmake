# The scratch space of a ctest run (helpers.cmake, tessaro_test_scratch):
# MODE=clear removes what an earlier run left in DIR and makes DIR/home and
# DIR/tmp; MODE=remove removes DIR with everything in it.
if(NOT DIR OR DIR STREQUAL "/")
  message(FATAL_ERROR "test_scratch.cmake: no scratch folder given")
endif()
file(REMOVE_RECURSE "${DIR}")
if(MODE STREQUAL "clear")
  file(MAKE_DIRECTORY "${DIR}/home" "${DIR}/tmp")
  # Like the system's: programs a test runs as another user make theirs there.
  execute_process(COMMAND chmod 1777 "${DIR}/tmp" RESULT_VARIABLE chmod_result)
  if(NOT chmod_result EQUAL 0)
    message(FATAL_ERROR "test_scratch.cmake: chmod 1777 ${DIR}/tmp failed")
  endif()
elseif(NOT MODE STREQUAL "remove")
  message(FATAL_ERROR "test_scratch.cmake: MODE is clear or remove, not '${MODE}'")
endif()
