# sv_warnings(target): the project's warning set, errors when SORVANE_WERROR.
function(sv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wformat=2 -Wno-format-nonliteral)
  # clang (the fuzzers' compiler) flags members that only one platform's
  # source file uses; the class is the same on both.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-private-field>)
  if(SORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# sv_platform_sources(target name...): adds name_win.cpp on Windows and
# name_posix.cpp elsewhere; the platform is chosen by the file compiled.
function(sv_platform_sources target)
  foreach(name ${ARGN})
    if(WIN32)
      target_sources(${target} PRIVATE ${name}_win.cpp)
    else()
      target_sources(${target} PRIVATE ${name}_posix.cpp)
    endif()
  endforeach()
endfunction()

# sv_shared_library(target BUILDING_DEFINE): one of the project's DLLs.
function(sv_shared_library target building_define)
  add_library(${target} SHARED)
  target_compile_definitions(${target} PRIVATE ${building_define})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include/sorvane ${PROJECT_SOURCE_DIR}/src)
  sv_warnings(${target})
endfunction()
