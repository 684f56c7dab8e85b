# What `cmake --install` puts under the prefix: the panel and the bridge, their
# manual pages, the README and docs/. The stand-ins, tests and benchmarks stay in the build
# tree. `cpack -G DEB` packages the same files for /usr.
include(GNUInstallDirs)
set(VORN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorn-books-ui)
install(TARGETS vorn_books_ui vorn_books_bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VORN_MAN_PAGE} ${VORN_BRIDGE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VORN_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VORN_DOC_DIR}/docs)

set(VORN_PACKAGE_MAINTAINER "Vorn Books maintainers <books@vorn.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn-books-ui)
set(CPACK_PACKAGE_VENDOR Vorn)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the long description in lines of under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "A long-lived service beside the Vorn Books document server. It serves five
pages (Libraries, Collections, Import, Export, Health) and the books server's
OpenRPC document over HTTP/1.1 on a Unix socket only, never on TCP, forwards
the pages' JSON-RPC calls to the books server over that server's Unix socket,
and manages its own life cycle through the service manager tanir. With it
comes vorn_books_bridge, which opens the pages to a browser on a loopback
port for the user who started it only.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time dependencies are read from the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
