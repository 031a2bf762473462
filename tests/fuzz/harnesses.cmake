# The harnesses and what they share, for the fuzzers (tests/fuzz) and for
# their replay in the normal builds (tests/CMakeLists.txt). Included by both
# in one build; the support library is made once.
set(SV_FUZZ_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz)
set(SV_FUZZ_HARNESSES cmd_quara file_opts file_codec file_permission)

include(${PROJECT_SOURCE_DIR}/tests/support/hooks.cmake)

if(NOT TARGET sv_fuzz_support)
  add_library(sv_fuzz_support STATIC ${SV_FUZZ_DIR}/fuzz_support.cpp)
  if(WIN32)
    target_sources(sv_fuzz_support PRIVATE ${SV_FUZZ_DIR}/scratch_dir_win.cpp)
  else()
    target_sources(sv_fuzz_support PRIVATE ${SV_FUZZ_DIR}/scratch_dir_posix.cpp)
  endif()
  target_include_directories(sv_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR}/include/sorvane ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(sv_fuzz_support PUBLIC sv_test_hooks Sorvane ModuleCommon oruUtil vestraNetWork sv_headers)
  sv_warnings(sv_fuzz_support)
endif()
