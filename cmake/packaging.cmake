# `make deb`: CPack packs what the install rules put in place into quarvel_VERSION_ARCH.deb.
# dpkg-shlibdeps computes its dependencies from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${QUARVEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUARVEL_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not a game for Debian's games section (which wants its programs in /usr/games);
# the man pages stay in section 6 all the same.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application-form generator of the Quarvel art group")
# CPack indents it and marks the empty line as Debian's control file wants.
set(CPACK_PACKAGE_DESCRIPTION "A full-screen 80x25 text-mode program for applying to Quarvel, a computer-art
and software scene group: a title screen and a main menu over AdLib music, an
information page about the group, and six positions to apply for, each with a
form of check boxes and masked entry fields. Every form is saved as ANSI art,
exactly as the screen showed it.

quarvel-apply runs in a terminal; quarvel-vga runs in a window that looks like
a VGA monitor. quarvel-inbox is the headquarters' side: a small service that
receives applications from the web page into an SQLite database, and the
commands the group reads them with. quarvel-apply also serves callers online,
as a BBS door or as a telnet service (a systemd socket unit, off until
enabled), each caller's forms going to the inbox.")
include(CPack)
