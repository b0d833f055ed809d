# What `cmake --install` and the Debian package ship: the program, its manual
# page, the changelog and the copyright file. Tests and benchmarks have no
# install rules and stay out.
include(GNUInstallDirs)

# A game in Debian's sense (a program to pass the time with, manual section
# 6), so it goes where Debian puts games; GNUInstallDirs knows no such place.
set(VORNSIM_INSTALL_GAMESDIR games CACHE STRING "Where the program is installed, below the prefix")

install(TARGETS vornsim RUNTIME DESTINATION ${VORNSIM_INSTALL_GAMESDIR})
# A stripped install (the package's) strips as Debian's dh_strip does: the
# plain strip install(TARGETS) runs keeps the compiler's .comment notes.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
              --strip-unneeded
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VORNSIM_INSTALL_GAMESDIR}/$<TARGET_FILE_NAME:vornsim>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# Debian wants manual pages and changelogs compressed with `gzip -9n` (-n
# keeps the name and time stamp out, so the package is reproducible). gzip is
# essential on Debian, so every build machine has it.
find_program(VORNSIM_GZIP gzip REQUIRED)
function(vornsim_gzip_file source copy)
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${VORNSIM_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${copy}"
    VERBATIM)
endfunction()

set(vornsim_man_page ${PROJECT_BINARY_DIR}/doc/vornsim.6)
vornsim_gzip_file(${PROJECT_SOURCE_DIR}/docs/vornsim.6 ${vornsim_man_page})
install(FILES ${vornsim_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The changelog's newest entry must name the version being built, or the
# package would describe another release than the one it holds.
set(vornsim_changelog_source ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${vornsim_changelog_source} vornsim_changelog_head LIMIT_COUNT 1)
if(NOT vornsim_changelog_head MATCHES "^vornsim \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${vornsim_changelog_head}\", "
                      "not with an entry for version ${PROJECT_VERSION}")
endif()
set(vornsim_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
vornsim_gzip_file(${vornsim_changelog_source} ${vornsim_changelog})
install(FILES ${vornsim_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(vornsim_doc ALL DEPENDS ${vornsim_man_page}.gz ${vornsim_changelog}.gz)

set(VORNSIM_PACKAGE_MAINTAINER "vornsim developers <vornsim@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The machine-readable copyright file takes holders and text from LICENSE, so
# the two never disagree. Debian names the MIT licence "Expat".
set(vornsim_licence ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vornsim_licence})
file(READ ${vornsim_licence} vornsim_licence_text)
if(NOT vornsim_licence_text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(vornsim_copyright_holders ${CMAKE_MATCH_1})
# A field's continuation lines start with a space; an empty line is " .".
string(REGEX REPLACE "\n" "\n " vornsim_licence_text " ${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n \n" "\n .\n" vornsim_licence_text "${vornsim_licence_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Lintian's findings that are wrong for this package, each with the reason;
# only the package gets them.
set(CPACK_VORNSIM_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageOnlyFiles.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornsim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORNSIM_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${vornsim_licence})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen terminal program that shows a small grid computer of\n\
programmable code nodes, each with two registers, fifteen lines of program\n\
text and four ports towards its neighbours. It draws the node grid in 256\n\
colours and appends a debug trace to vornsim_log in the working directory.\n\
It is free software under the MIT licence.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vornsim_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) reads the binary's NEEDED entries, so the
# terminfo runtime library and the C++ runtime end up in Depends by themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
