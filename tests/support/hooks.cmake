# The tests' hooks around the platform's Env: the TestEnv, its seams (the
# fault seam, the path fence, the clock and the pauses), the hooked file
# system that applies them, and SQLite's file layer that applies the fault
# seam and the fence to the databases. No
# GoogleTest: the test programs (through sv_test_support) and the fuzzers
# (through sv_fuzz_support) link the same library. Included by both in one
# build; the library is made once.
if(NOT TARGET sv_test_hooks)
  set(sv_hooks_dir ${PROJECT_SOURCE_DIR}/tests/support)
  add_library(sv_test_hooks STATIC
    ${sv_hooks_dir}/test_env.cpp
    ${sv_hooks_dir}/fault_seam.cpp
    ${sv_hooks_dir}/path_fence.cpp
    ${sv_hooks_dir}/hooked_file_system.cpp
    ${sv_hooks_dir}/test_clock.cpp
    ${sv_hooks_dir}/test_sqlite_vfs.cpp
  )
  if(WIN32)
    target_sources(sv_test_hooks PRIVATE ${sv_hooks_dir}/sys_codes_win.cpp)
  else()
    target_sources(sv_test_hooks PRIVATE ${sv_hooks_dir}/sys_codes_posix.cpp)
  endif()
  target_include_directories(sv_test_hooks PUBLIC ${PROJECT_SOURCE_DIR}/include/sorvane ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(sv_test_hooks PUBLIC SORVANE_FAULT_INJECTION=1)
  target_link_libraries(sv_test_hooks PUBLIC oruUtil PRIVATE ModuleCommon SQLite::SQLite3)
  sv_warnings(sv_test_hooks)
endif()
