# Installation and packages. Installed, the module keeps the agent's layout
# (<agent>/bin/<arch>/ holding the host program and the libraries, so that
# the host's default agent folder is <agent>), next to the public headers
# and a CMake package config (find_package(Sorvane) gives Sorvane::Sorvane).
#
# On Linux the agent is opt/sorvane below the prefix, / by default, with its
# documents in usr/share/doc and a link usr/bin/sorvane-host; CPack makes two
# .debs of it: sorvane (the program and libraries) and sorvane-dev (the
# headers and the CMake config). On Windows the agent is the prefix itself,
# and CPack makes one ZIP whose top folder is the agent.
include(CMakePackageConfigHelpers)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SV_ARCH x64)
else()
  set(SV_ARCH x86)
endif()
if(WIN32)
  set(SV_AGENT_DIR "")
else()
  set(SV_AGENT_DIR opt/sorvane)
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX / CACHE PATH "Install prefix: the agent goes to opt/sorvane below it" FORCE)
  endif()
endif()
# Names below the prefix; an empty agent folder leaves them as they are.
function(sv_in_agent var path)
  if(SV_AGENT_DIR)
    set(${var} ${SV_AGENT_DIR}/${path} PARENT_SCOPE)
  else()
    set(${var} ${path} PARENT_SCOPE)
  endif()
endfunction()
sv_in_agent(SV_INSTALL_PROGRAMDIR bin/${SV_ARCH})
sv_in_agent(SV_INSTALL_LIBDIR lib)
sv_in_agent(SV_INSTALL_INCLUDEDIR include/sorvane)
sv_in_agent(SV_INSTALL_CMAKEDIR lib/cmake/Sorvane)
sv_in_agent(SV_INSTALL_DOCDIR share/doc/sorvane)

# A Windows consumer cannot see the system's RapidJSON; the messaging
# headers need it, so the package carries it there.
if(WIN32)
  set(sv_bundle_rapidjson_default ON)
else()
  set(sv_bundle_rapidjson_default OFF)
endif()
option(SORVANE_BUNDLE_RAPIDJSON "Install RapidJSON's headers with the module's" ${sv_bundle_rapidjson_default})

# The targets name their headers by build-tree paths; installed, they name
# the installed tree instead.
foreach(target oruUtil ModuleCommon vestraNetWork Sorvane)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/sorvane;${PROJECT_SOURCE_DIR}/src>;$<INSTALL_INTERFACE:${SV_INSTALL_INCLUDEDIR}>")
endforeach()
set_target_properties(sv_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${SV_SYSINC}>"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${SV_SYSINC}>"
  EXPORT_NAME ThirdPartyHeaders)

# The libraries sit beside the program, as the agent installs them; only
# the Windows import libraries, which nothing runs, go to lib/.
install(TARGETS oruUtil ModuleCommon vestraNetWork Sorvane sv_headers
  EXPORT SorvaneTargets
  RUNTIME DESTINATION ${SV_INSTALL_PROGRAMDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${SV_INSTALL_PROGRAMDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${SV_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS sorvane-host RUNTIME DESTINATION ${SV_INSTALL_PROGRAMDIR} COMPONENT Runtime)

# What a host includes, and what those headers include in turn: the folder
# include/sorvane whole.
install(DIRECTORY include/sorvane/ DESTINATION ${SV_INSTALL_INCLUDEDIR} COMPONENT Development)

if(SORVANE_BUNDLE_RAPIDJSON)
  install(DIRECTORY /usr/include/rapidjson/ DESTINATION ${SV_INSTALL_INCLUDEDIR}/rapidjson COMPONENT Development)
  if(EXISTS /usr/share/doc/rapidjson-dev/copyright)
    install(FILES /usr/share/doc/rapidjson-dev/copyright DESTINATION ${SV_INSTALL_DOCDIR}
      RENAME rapidjson-copyright COMPONENT Development)
  endif()
endif()

install(EXPORT SorvaneTargets NAMESPACE Sorvane:: DESTINATION ${SV_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(cmake/SorvaneConfig.cmake.in ${CMAKE_BINARY_DIR}/SorvaneConfig.cmake
  INSTALL_DESTINATION ${SV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/SorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/SorvaneConfig.cmake ${CMAKE_BINARY_DIR}/SorvaneConfigVersion.cmake
  DESTINATION ${SV_INSTALL_CMAKEDIR} COMPONENT Development)

# The packages of record come from the release presets (no tests, no test
# hooks; scripts/test makes and checks them). Each runs where it is
# unpacked: the libraries sit beside the program, whose RPATH is $ORIGIN.
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VENDOR "Sorvane developers")
set(CPACK_PACKAGE_CONTACT "Sorvane developers <sorvane@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  # One ZIP of everything; its top folder is the agent, bin/x64 or bin/x86
  # holding the program and the DLLs.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File-quarantine module of a host-security agent, with its host program")
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  include(cmake/DebianPackages.cmake)
endif()
include(CPack)
