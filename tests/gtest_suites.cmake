# One CTest test per GoogleTest suite of a program, found when CTest starts
# (as gtest_discover_tests' PRE_TEST mode does per case): under Wine every
# process start costs, so the Windows programs run a suite per process.
#
# Included by the CTest file that sv_test writes, with TARGET (the test
# name's prefix), PROGRAM, EMULATOR, EXTRA_ARGS, PROPERTIES (a list of
# property, value pairs) and LIST_FILE (where the found tests are kept,
# made again when the program is newer) set.

function(sv_write_suite_tests)
  set(listing "")
  # stdin from /dev/null: a Wine program that inherits CTest's stdin may
  # never let go of it.
  execute_process(
    COMMAND ${EMULATOR} "${PROGRAM}" --gtest_list_tests
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    # A program that cannot list its tests is one test that fails, showing
    # why; the listing is tried again at the next run.
    file(REMOVE "${LIST_FILE}")
    add_test([==[${TARGET}.NOT_LISTED]==] ${EMULATOR} "${PROGRAM}" --gtest_list_tests)
    set_tests_properties([==[${TARGET}.NOT_LISTED]==] PROPERTIES TIMEOUT 120 WILL_FAIL FALSE)
    return()
  endif()
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(out "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a '.', maybe
    # followed by a comment naming the type or value parameter.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        continue()
      endif()
      set(name "${TARGET}.${suite}")
      string(APPEND out "add_test([==[${name}]==] [==[${EMULATOR}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==]")
      foreach(arg IN LISTS EXTRA_ARGS)
        string(APPEND out " [==[${arg}]==]")
      endforeach()
      string(APPEND out ")\n")
      if(PROPERTIES)
        string(APPEND out "set_tests_properties([==[${name}]==] PROPERTIES")
        foreach(item IN LISTS PROPERTIES)
          string(APPEND out " [==[${item}]==]")
        endforeach()
        string(APPEND out ")\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${LIST_FILE}" "${out}")
endfunction()

if(NOT EXISTS "${PROGRAM}")
  add_test([==[${TARGET}.NOT_BUILT]==] "${PROGRAM}")
else()
  if(NOT EXISTS "${LIST_FILE}" OR "${PROGRAM}" IS_NEWER_THAN "${LIST_FILE}")
    sv_write_suite_tests()
  endif()
  if(EXISTS "${LIST_FILE}")
    include("${LIST_FILE}")
  endif()
endif()
