# Install rules of the suite: the layer libraries a program links, their
# headers under include/quorveldb/<folder>, the three programs, the CMake
# package QuorvelDB (QuorvelDB::<layer> targets) and the Debian package made
# by cpack. Included at the end of the top-level CMakeLists.txt, once every
# folder has defined its targets.
include(CMakePackageConfigHelpers)

set(QDB_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelDB)

# Library target -> name under QuorvelDB::, in layer order. The libraries of
# the programs (qdb_app, qdb_explorer, qdb_xdb) stay inside the tree.
set(qdb_exported_layers
  qdb_core:core
  qdb_engine_tlb:engine
  qdb_storage:storage
  qdb_server:server
  qdb_db:db
  qdb_ui:ui
  qdb_dbctrls:dbctrls
  qdb_components:components
)
set(qdb_export_targets "")
foreach(pair ${qdb_exported_layers})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 export_name)
  # A QDB_FOLDERS build may leave a layer out; the package then lacks it.
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
    add_library(QuorvelDB::${export_name} ALIAS ${target})
    list(APPEND qdb_export_targets ${target})
  endif()
endforeach()

# The server layer links the PostgreSQL client library: the package finds it
# only when it holds that layer.
if(TARGET qdb_server)
  set(QDB_PACKAGE_FIND_POSTGRESQL "find_dependency(PostgreSQL)")
else()
  set(QDB_PACKAGE_FIND_POSTGRESQL "")
endif()

# A static library keeps a Qt resource (the fields editor's form text) in an
# object library of its own; it goes with the export so that the form
# registers itself in every program linking the installed qdb_components.
get_property(qdb_resource_targets GLOBAL PROPERTY QDB_EXPORTED_RESOURCE_TARGETS)

if(qdb_export_targets)
  install(TARGETS ${qdb_export_targets} ${qdb_resource_targets}
    EXPORT QuorvelDBTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorveldb/objects COMPONENT development)
  install(EXPORT QuorvelDBTargets NAMESPACE QuorvelDB:: DESTINATION ${QDB_CMAKE_PACKAGE_DIR}
    COMPONENT development)
endif()

# Headers keep their folder, so that a program's include lines read as the
# suite's own ("storage/StorageEngine.h") with include/quorveldb on the path.
foreach(dir core engine storage server db ui dbctrls table controls grid editor)
  qdb_folder_enabled(${dir} enabled)
  if(enabled)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorveldb/${dir}
      COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "forms" EXCLUDE)
  endif()
endforeach()

foreach(program quorvel-app quorvel-explorer xdb)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()

# The example program's sources, to be built on the installed suite.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorveldb/examples
  COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvelDBConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvelDBConfig.cmake
  INSTALL_DESTINATION ${QDB_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelDBConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvelDBConfig.cmake ${PROJECT_BINARY_DIR}/QuorvelDBConfigVersion.cmake
  DESTINATION ${QDB_CMAKE_PACKAGE_DIR} COMPONENT development)

include(${PROJECT_SOURCE_DIR}/cmake/QuorvelDBPackaging.cmake)
