# Installing the programs with their manual pages, and the Debian package.
#
# KIVO_PROGRAMS, the one list of programs, is made by kivo_program() in the
# top CMakeLists.txt: each is a target of this build with its page in
# man/NAME.1.
include(GNUInstallDirs)

install(TARGETS ${KIVO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian keeps manual pages compressed.
set(kivo_man_pages)
foreach(program ${KIVO_PROGRAMS})
  set(page ${CMAKE_SOURCE_DIR}/man/${program}.1)
  set(packed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${page} ${packed}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND kivo_man_pages ${packed})
endforeach()
add_custom_target(kivo_man ALL DEPENDS ${kivo_man_pages})
install(FILES ${kivo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "The Kivo Makers")
set(CPACK_PACKAGE_CONTACT "The Kivo Makers <kivo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen appointment calendar and phone directory for a text terminal")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Kivo keeps a page of 96 lines for each day on a 25 x 80 text screen, with\n"
  "a week grid, a telephone directory and floppy backups. Each day is kept\n"
  "under two year digits: the screens show them after 19, and kivo-export\n"
  "and kivo-import read them as the years 1990 to 2089.\n"
  "kivo-export and kivo-import exchange the calendar with other programs as\n"
  "iCalendar and the directory as vCard; kivo-agenda prints what is on;\n"
  "kivo-sync keeps the calendar in step with a CalDAV server through\n"
  "vdirsyncer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' packages (libical3, libsqlite3-0, libncursesw6, and ICU's
# libicu72 on Debian 12, libicu76 on Debian 13, whose data holds the
# import's table of Windows' zone names) are found from the programs' links
# by dpkg-shlibdeps, each by the name the building release gives it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kivo-import reads an event's time zone from the system's time-zone data.
# From Debian 13 on the old names that files from other programs still
# carry (US/Eastern, US/Pacific) are in tzdata-legacy: the package
# depends on it where the release that builds the package has it.
set(kivo_deb_depends tzdata)
find_program(KIVO_APT_CACHE apt-cache)
if(KIVO_APT_CACHE)
  execute_process(COMMAND ${KIVO_APT_CACHE} show --no-all-versions tzdata-legacy
    RESULT_VARIABLE kivo_no_tzdata_legacy OUTPUT_QUIET ERROR_QUIET)
  if(kivo_no_tzdata_legacy EQUAL 0)
    list(APPEND kivo_deb_depends tzdata-legacy)
  endif()
endif()
list(JOIN kivo_deb_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# kivo-sync leaves the network to vdirsyncer, and says how to install it
# when it is missing: the calendar works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS vdirsyncer)
set(CPACK_STRIP_FILES ON)
include(CPack)
