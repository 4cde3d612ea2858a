# What `cmake --install` puts in place besides the binary, and the Debian
# package `cpack -G DEB` makes of it. Included from the top-level list, so
# that CPack sees these settings.
include(GNUInstallDirs)

set(HARVEST_SYSTEMD_SYSTEM_DIR "lib/systemd/system" CACHE STRING
    "Folder of the system units, under the prefix unless absolute")
# systemd's user manager reads share/systemd/user under ~/.local, /usr/local and /usr alike.
set(HARVEST_SYSTEMD_USER_DIR "${CMAKE_INSTALL_DATADIR}/systemd/user")

set(packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(staged ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(doc/harvest.1.in ${staged}/harvest.1 @ONLY)
configure_file(${packaging}/changelog ${staged}/changelog COPYONLY)

# Debian ships manual pages and changelogs gzipped, without name or time
# stamp so that the same sources make the same package.
add_custom_command(
  OUTPUT ${staged}/harvest.1.gz ${staged}/changelog.gz
  COMMAND gzip -9 -n -k -f harvest.1 changelog
  DEPENDS ${staged}/harvest.1 ${staged}/changelog
  WORKING_DIRECTORY ${staged}
  VERBATIM)
add_custom_target(harvest_docs ALL DEPENDS ${staged}/harvest.1.gz ${staged}/changelog.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS harvest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${staged}/harvest.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/harvest.timer DESTINATION ${HARVEST_SYSTEMD_SYSTEM_DIR})
install(FILES ${packaging}/harvest.timer DESTINATION ${HARVEST_SYSTEMD_USER_DIR})
# The services name the binary, so they are written when installing, from the
# prefix the install uses (units.cmake says why).
install(CODE "
  set(harvest_bindir [[${CMAKE_INSTALL_BINDIR}]])
  set(harvest_system_dir [[${HARVEST_SYSTEMD_SYSTEM_DIR}]])
  set(harvest_user_dir [[${HARVEST_SYSTEMD_USER_DIR}]])
  set(harvest_packaging [[${packaging}]])
  set(harvest_staged [[${staged}]])
  include([[${packaging}/units.cmake]])")
install(FILES ${packaging}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harvest)
set(CPACK_PACKAGE_CONTACT "harvest maintainers <maintainers@users.noreply.c-seed-45934d58.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daily copy of a news portal's headlines and articles")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "harvest reads the front page of a news portal over HTTPS, follows the link of\n"
    "each headline block, and writes every headline, its link and the text of the\n"
    "linked article into a text file named after the day. A systemd timer runs it\n"
    "daily as a service of its own; it can as well run from cron or by hand.")
# A Debian package installs under /usr, whatever prefix the build was
# configured with; its units, written at install time, then name
# /usr/bin/harvest.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read at run time, so no shared library brings it in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
include(CPack)
