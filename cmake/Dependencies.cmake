# Third-party code. Natively everything comes from Debian's packages; the
# cross builds may see only the few header-only libraries they need (never
# /usr/include as a whole) and compile SQLite from its amalgamation.

# Header-only libraries reach both builds through a folder of links.
set(SV_SYSINC ${CMAKE_BINARY_DIR}/sysinc)
file(MAKE_DIRECTORY ${SV_SYSINC})
foreach(dir rapidjson spdlog fmt)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps")
  endif()
  if(NOT EXISTS ${SV_SYSINC}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${SV_SYSINC}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(sv_headers INTERFACE)
target_include_directories(sv_headers SYSTEM INTERFACE ${SV_SYSINC})
# Debian's spdlog expects an external fmt; both are used header-only.
target_compile_definitions(sv_headers INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY
  RAPIDJSON_HAS_STDSTRING=1)

if(WIN32)
  set(SV_SQLITE_DIR ${PROJECT_SOURCE_DIR}/third_party/sqlite)
  if(NOT EXISTS ${SV_SQLITE_DIR}/sqlite3.c)
    message(FATAL_ERROR "${SV_SQLITE_DIR}/sqlite3.c is missing: run scripts/install-deps")
  endif()
  # The engine is compiled into ModuleCommon.dll (SV_SQLITE_ENGINE), which
  # exports its API: every part of a process, a test program's own
  # connections and file layer included, then works with one engine (one
  # list of file layers, one set of locks), as every part shares the
  # system's libsqlite3 on Linux.
  add_library(sv_sqlite OBJECT ${SV_SQLITE_DIR}/sqlite3.c)
  target_include_directories(sv_sqlite SYSTEM PUBLIC ${SV_SQLITE_DIR})
  target_compile_definitions(sv_sqlite PUBLIC "SQLITE_API=__declspec(dllexport)"
    PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_DQS=0)
  target_compile_options(sv_sqlite PRIVATE -w)
  set(SV_SQLITE_ENGINE sv_sqlite)
  # Everything else reaches that engine through ModuleCommon's exports.
  add_library(sv_sqlite_api INTERFACE)
  target_include_directories(sv_sqlite_api SYSTEM INTERFACE ${SV_SQLITE_DIR})
  target_compile_definitions(sv_sqlite_api INTERFACE "SQLITE_API=__declspec(dllimport)")
  target_link_libraries(sv_sqlite_api INTERFACE ModuleCommon)
  add_library(SQLite::SQLite3 ALIAS sv_sqlite_api)
else()
  find_package(SQLite3 REQUIRED)
  set(SV_SQLITE_ENGINE SQLite::SQLite3)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  # nats.c, Debian's libnats-dev: the fleet's management (sorvane-fleet), its
  # agent (sorvane-host agent), its tests and its benchmark load. Without it
  # the host has serve only and there is no sorvane-fleet.
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(SV_NATS QUIET IMPORTED_TARGET GLOBAL libnats)
  endif()
  find_library(SV_ACL_LIB acl REQUIRED)
  find_path(SV_ACL_INCLUDE sys/acl.h REQUIRED)
  add_library(sv_acl INTERFACE)
  target_link_libraries(sv_acl INTERFACE ${SV_ACL_LIB})
  target_include_directories(sv_acl INTERFACE ${SV_ACL_INCLUDE})
endif()

if(SORVANE_BUILD_TESTS)
  if(WIN32)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # Defines GTest::gtest, GTest::gtest_main and the gmock targets.
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
