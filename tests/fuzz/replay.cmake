# cmake -DEMULATOR=... -DPROGRAMS=a;b -DHARNESSES=x;y -DFUZZ_DIR=... -P replay.cmake
# Runs each harness's replay program over its corpus and findings folders;
# fails when one reports or crashes.
list(LENGTH PROGRAMS count)
math(EXPR last "${count} - 1")
set(failed "")
foreach(i RANGE ${last})
  list(GET PROGRAMS ${i} program)
  list(GET HARNESSES ${i} harness)
  execute_process(
    COMMAND ${EMULATOR} ${program} ${FUZZ_DIR}/corpus/${harness} ${FUZZ_DIR}/findings/${harness}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(LENGTH "${err}" length)
    if(length GREATER 6000)
      math(EXPR from "${length} - 6000")
      string(SUBSTRING "${err}" ${from} 6000 err)
    endif()
    message("${harness}: exit ${rc}\n${err}")
    list(APPEND failed ${harness})
  else()
    string(STRIP "${out}" out)
    message("${harness}: ${out}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "replay failed: ${failed}")
endif()
