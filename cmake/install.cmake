# What `cmake --install` (make install) puts where: the two programs, a man page for
# each, the window program's desktop entry and icons, the README and the copyright
# and licence texts. `make deb` packs the same files with CPack (packaging.cmake).
include(GNUInstallDirs)

# Directories as Debian makes them, whatever the installing user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS quarvel-apply quarvel-vga quarvel-inbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages: scdoc source to roff, compressed as man reads them.
find_program(SCDOC scdoc)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc is missing: install it (scripts/install-deps)")
endif()
set(QUARVEL_MAN_PAGES)
foreach(page quarvel-apply.6 quarvel-vga.6 quarvel-inbox.8)
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.scd)
  set(roff ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "'${SCDOC}' < '${source}' > '${roff}'"
    COMMAND gzip -9nf ${roff}
    DEPENDS ${source}
    COMMENT "Writing the man page ${page}" VERBATIM)
  list(APPEND QUARVEL_MAN_PAGES ${roff}.gz)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man-pages ALL DEPENDS ${QUARVEL_MAN_PAGES})

# The inbox as a system service (quarvel-inbox(8)).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quarvel-inbox.service DESTINATION lib/systemd/system)
# Applying online (quarvel-apply(6)): the telnet service as a socket unit, off until
# the sysop enables it, and the inetd and OpenSSH ways as examples.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quarvel-apply.socket ${CMAKE_SOURCE_DIR}/packaging/quarvel-apply@.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quarvel-apply.inetd ${CMAKE_SOURCE_DIR}/packaging/sshd-quarvel-apply.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The window program in the desktop's menu, with the Q of the title logo as its icon
# in the sizes of the freedesktop hicolor theme.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quarvel-vga.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(QUARVEL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUARVEL_ICONS)
foreach(size IN LISTS QUARVEL_ICON_SIZES)
  set(dir ${CMAKE_BINARY_DIR}/icons/${size}x${size})
  add_custom_command(OUTPUT ${dir}/quarvel-vga.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND icon ${size} ${dir}/quarvel-vga.png
    DEPENDS icon
    COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
  list(APPEND QUARVEL_ICONS ${dir}/quarvel-vga.png)
  install(FILES ${dir}/quarvel-vga.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${QUARVEL_ICONS})

# The README, what the binaries carry and under which terms. A Debian package names
# the GPL by its path in /usr/share/common-licenses and carries a Debian changelog;
# elsewhere the licence text itself goes along.
option(QUARVEL_DEBIAN_LAYOUT "Install the docs as a Debian package has them" OFF)
set(QUARVEL_MAINTAINER "Quarvel application generator developers <quarvel-apply@example.org>"
    CACHE STRING "The package's maintainer, as Debian writes it")
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(QUARVEL_DEBIAN_LAYOUT)
  string(TIMESTAMP QUARVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  set(QUARVEL_GPL2 /usr/share/common-licenses/GPL-2 CACHE FILEPATH "The text of the GNU GPL version 2")
  install(FILES ${QUARVEL_GPL2} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME GPL-2)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
