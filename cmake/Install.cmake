# What `cmake --install` and the Debian package ship: the program and its
# manual page. Tests and benchmarks have no install rules and stay out.
include(GNUInstallDirs)

install(TARGETS vornsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages compressed with `gzip -9n` (-n keeps the name and
# time stamp out, so the package is reproducible); man reads either form.
set(vornsim_man_source ${PROJECT_SOURCE_DIR}/docs/vornsim.6)
find_program(VORNSIM_GZIP gzip)
if(VORNSIM_GZIP)
  set(vornsim_man_copy ${PROJECT_BINARY_DIR}/man/vornsim.6)
  set(vornsim_man_page ${vornsim_man_copy}.gz)
  add_custom_command(
    OUTPUT ${vornsim_man_page}
    COMMAND ${CMAKE_COMMAND} -E copy ${vornsim_man_source} ${vornsim_man_copy}
    COMMAND ${VORNSIM_GZIP} -9nf ${vornsim_man_copy}
    DEPENDS ${vornsim_man_source}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(vornsim_man_page ALL DEPENDS ${vornsim_man_page})
else()
  set(vornsim_man_page ${vornsim_man_source})
endif()
install(FILES ${vornsim_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

set(VORNSIM_PACKAGE_MAINTAINER "vornsim developers <vornsim@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornsim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORNSIM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen terminal program that shows a small grid computer of\n\
programmable code nodes, each with two registers, fifteen lines of program\n\
text and four ports towards its neighbours. It draws the node grid in 256\n\
colours and appends a debug trace to vornsim_log in the working directory.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vornsim_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) reads the binary's NEEDED entries, so the
# terminfo runtime library and the C++ runtime end up in Depends by themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
