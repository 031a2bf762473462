# The two .debs of the Linux build, from the components of the install:
#   sorvane      (Runtime)      the agent under /opt/sorvane: bin/<arch>/ with
#                               the host program and the libraries, and the
#                               link /usr/bin/sorvane-host
#   sorvane-dev  (Development)  the headers and the CMake package config
# The store, /opt/sorvane/globalcfg, belongs to no package: the module makes
# it on first use, and removing the package leaves it (debian/postrm).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME sorvane)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "file-quarantine module of a host-security agent
The module takes a suspicious file, a web shell above all, out of service
without destroying it: it checks its checksum, keeps an encoded copy in a
private store, records where it came from and deletes it; on request it puts
the file back where it was, with its permissions.
.
This package holds the module's libraries and sorvane-host, the program that
plays the agent's host process around them, in /opt/sorvane/bin. The store
is /opt/sorvane/globalcfg; removing the package leaves it.")
# Depends on the system libraries the program and the libraries link; the
# module's own are found beside them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME sorvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Of the architecture of the build, not "all": its CMake targets name the
# libraries in bin/<arch>.
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "file-quarantine module of a host-security agent - development files
The headers of the file-quarantine module and of the agent libraries it
stands on, and the CMake package configuration: find_package(Sorvane) gives
the target Sorvane::Sorvane, linking the libraries of the sorvane package.")
# The messaging headers include RapidJSON's.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "sorvane (= ${PROJECT_VERSION}), rapidjson-dev")

# Each package's copyright, changelog and lintian overrides, and the
# program's manual page. Debian's tools compress documents with no name or
# time in the gzip header; so does this.
function(sv_gzip source target)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed: ${status}")
  endif()
endfunction()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
sv_gzip(${CMAKE_BINARY_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/sorvane-host.1.in ${CMAKE_BINARY_DIR}/debian/sorvane-host.1 @ONLY)
sv_gzip(${CMAKE_BINARY_DIR}/debian/sorvane-host.1 ${CMAKE_BINARY_DIR}/debian/sorvane-host.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/sorvane-host.1.gz DESTINATION usr/share/man/man1 COMPONENT Runtime)
foreach(component Runtime Development)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DESTINATION usr/share/doc/${package} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
    DESTINATION usr/share/lintian/overrides RENAME ${package} COMPONENT ${component})
endforeach()

# The link for the shell's search path. The host finds its agent folder from
# the program's real location, so the link does not move the store.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian/link)
file(CREATE_LINK /${SV_INSTALL_PROGRAMDIR}/sorvane-host ${CMAKE_BINARY_DIR}/debian/link/sorvane-host SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/debian/link/sorvane-host DESTINATION usr/bin COMPONENT Runtime)
