# The Debian package (cpack -G DEB): the programs, the static libraries, the
# headers and the CMake package, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorveldb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QuorvelDB Suite")
set(CPACK_PACKAGE_CONTACT "QuorvelDB Suite maintainers <quorveldb@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Data components for small tables over SQLite files, with Qt 6 Widgets controls")
set(CPACK_PACKAGE_DESCRIPTION "The storage engine, file dataset, data-aware Qt 6 Widgets controls, grid\nand fields editor of the QuorvelDB Suite; the programs quorvel-app,\nquorvel-explorer and xdb; and the static libraries, headers, CMake package\n(find_package(QuorvelDB)) and example to build programs on them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# The programs load Qt 6 Widgets (with its platform plugins, in libqt6gui6),
# SQLite 3 and the PostgreSQL client library (xdb reaches server tables), at
# least the versions built against, and the C and C++ runtimes of the
# compiler that built them.
string(REGEX MATCH "^[0-9]+" qdb_cxx_major "${CMAKE_CXX_COMPILER_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6, libgcc-s1, libstdc++6 (>= ${qdb_cxx_major}), libqt6core6 (>= ${Qt6_VERSION}), libqt6gui6 (>= ${Qt6_VERSION}), libqt6widgets6 (>= ${Qt6_VERSION}), libsqlite3-0 (>= ${SQLite3_VERSION}), libpq5")
# Building a program on the installed package needs the development files
# of the same libraries; the programs alone do not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-base-dev, libsqlite3-dev, libpq-dev, fonts-dejavu-core")
include(CPack)
