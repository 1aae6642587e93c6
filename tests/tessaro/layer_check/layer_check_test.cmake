# Runs cmake/layer_check.sh on the small trees beside this file:
#   cmake -DCHECK=<layer_check.sh> -DWORK=<scratch folder> -P layer_check_test.cmake
# Each case: the tree, its order, whether the check passes, and what it must
# print.
set(here ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

function(check_case name tree order expect_rc expect_text)
  set(stamp ${WORK}/${name}.stamp)
  separate_arguments(layers UNIX_COMMAND "${order}")
  execute_process(COMMAND sh ${CHECK} ${tree}/mod ${stamp} ${layers}
    WORKING_DIRECTORY ${here} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  set(problems)
  if(NOT rc EQUAL expect_rc)
    list(APPEND problems "exit status ${rc}, expected ${expect_rc}")
  endif()
  if(expect_rc EQUAL 0 AND NOT EXISTS ${stamp})
    list(APPEND problems "no stamp written")
  elseif(NOT expect_rc EQUAL 0 AND EXISTS ${stamp})
    list(APPEND problems "a stamp written although the check failed")
  endif()
  foreach(text IN LISTS expect_text)
    string(FIND "${err}" "${text}" at)
    if(at EQUAL -1)
      list(APPEND problems "missing in the output: ${text}")
    endif()
  endforeach()
  if(expect_rc EQUAL 0 AND NOT err STREQUAL "")
    list(APPEND problems "unexpected output: ${err}")
  endif()
  if(problems)
    message("FAIL ${name}:\n  ${problems}\n--- output:\n${err}${out}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

# Includes that follow the order pass and leave the stamp.
check_case(clean clean "low high" 0 "")
# The stamp of an earlier pass goes when the check fails.
file(TOUCH ${WORK}/wrong.stamp)
# A lower folder including a higher one fails, naming the file, the line and both folders.
check_case(wrong wrong "low high" 1
  "wrong/mod/low/low.cpp:3: error: low/ includes \"mod/high/high.h\" of high/, which is above low/ in the layer order of mod;mod: the layer order, bottom to top: low high")
# A sub-folder left out of the order fails, and so does an include of it.
check_case(unlisted unlisted "low" 1
  "unlisted/mod/extra: error: the folder extra/ is not in the layer order of mod")
check_case(unlisted_include wrong "low" 1
  "wrong/mod/high: error: the folder high/ is not in the layer order of mod;wrong/mod/low/low.cpp:3: error: low/ includes \"mod/high/high.h\" of high/, which is not in the layer order of mod")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer check case(s) failed")
endif()
