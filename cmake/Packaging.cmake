# Installation and packages: the public headers, the libraries, the host
# program and a CMake package config (find_package(Sorvane) gives
# Sorvane::Sorvane); CPack makes a ZIP on Windows and a .deb on Linux.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A Windows consumer cannot see the system's RapidJSON; the messaging
# headers need it, so the package carries it there.
if(WIN32)
  set(sv_bundle_rapidjson_default ON)
else()
  set(sv_bundle_rapidjson_default OFF)
endif()
option(SORVANE_BUNDLE_RAPIDJSON "Install RapidJSON's headers with the module's" ${sv_bundle_rapidjson_default})

set(SV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/sorvane)
set(SV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sorvane)

# The targets name their headers by build-tree paths; installed, they name
# the installed tree instead.
foreach(target oruUtil ModuleCommon vestraNetWork Sorvane)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>;$<INSTALL_INTERFACE:${SV_INSTALL_INCLUDEDIR}>")
endforeach()
set_target_properties(sv_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${SV_SYSINC}>"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${SV_SYSINC}>"
  EXPORT_NAME ThirdPartyHeaders)

install(TARGETS oruUtil ModuleCommon vestraNetWork Sorvane sv_headers
  EXPORT SorvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS sorvane-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# What a host includes, and what those headers include in turn.
set(sv_public_headers
  platform/export.h
  platform/oru/algorithm_util.h
  platform/oru/dir_com.h
  platform/oru/enum_dir.h
  platform/oru/env.h
  platform/oru/file_com.h
  platform/oru/file_info.h
  platform/oru/file_system.h
  platform/oru/file_util.h
  platform/oru/log_message.h
  platform/oru/oru_export.h
  platform/oru/status.h
  platform/oru/string_util.h
  platform/oru/time_util.h
  platform/oru/tool_util.h
  platform/oru/win_redirect.h
  platform/common/common_export.h
  platform/common/file_permission.h
  platform/common/singleton.h
  platform/common/sqlite_db.h
  platform/common/sqlite_interfaces.h
  platform/common/white_list.h
  platform/network/network.h
  platform/network/network_export.h
  module/sorvane.h
  module/sorvane_export.h
  database/quara_file_info.h
  database/sorvane_database.h
  store/ret_codes.h
  store/sorvane_private.h
  messaging/cmd_quara.h
  messaging/file_opts.h
  messaging/msg_protocol.h
)
foreach(header ${sv_public_headers})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES src/${header} DESTINATION ${SV_INSTALL_INCLUDEDIR}/${dir})
endforeach()

if(SORVANE_BUNDLE_RAPIDJSON)
  install(DIRECTORY /usr/include/rapidjson/ DESTINATION ${SV_INSTALL_INCLUDEDIR}/rapidjson)
  if(EXISTS /usr/share/doc/rapidjson-dev/copyright)
    install(FILES /usr/share/doc/rapidjson-dev/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
      RENAME rapidjson-copyright)
  endif()
endif()

install(EXPORT SorvaneTargets NAMESPACE Sorvane:: DESTINATION ${SV_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/SorvaneConfig.cmake.in ${CMAKE_BINARY_DIR}/SorvaneConfig.cmake
  INSTALL_DESTINATION ${SV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/SorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/SorvaneConfig.cmake ${CMAKE_BINARY_DIR}/SorvaneConfigVersion.cmake
  DESTINATION ${SV_INSTALL_CMAKEDIR})

# The packages of record come from the release presets (no tests, no test
# hooks; scripts/test makes and checks them). Either runs where it is
# unpacked: the DLLs sit beside sorvane-host.exe in bin/; the host's RPATH
# is $ORIGIN/../${CMAKE_INSTALL_LIBDIR} (host/CMakeLists.txt), the libraries'
# $ORIGIN.
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VENDOR "Sorvane developers")
set(CPACK_PACKAGE_CONTACT "Sorvane developers <sorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File-quarantine module of a host-security agent, with its host program")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The module's own libraries sit beside each other in the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  # The messaging headers include RapidJSON.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "rapidjson-dev")
endif()
include(CPack)
