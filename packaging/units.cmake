# Writes the systemd units while installing, so that their ExecStart names
# the binary where this install puts it: under the prefix the install uses
# (`cmake --install --prefix`, CPack's /usr), which need not be the one the
# build was configured with. DESTDIR only stages the files: the units name
# the place they will have once the staged tree is copied to /.
#
# Run from cmake_install.cmake (install.cmake sets the harvest_* variables
# before it), where CMAKE_INSTALL_PREFIX is the install's own prefix.
cmake_path(ABSOLUTE_PATH harvest_bindir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE HARVEST_BINDIR)

foreach(manager IN ITEMS system user)
  file(READ "${harvest_packaging}/${manager}/harvest.service.in" unit)
  string(CONFIGURE "${unit}" unit @ONLY)
  # Staged in the build folder for file(INSTALL), which adds DESTDIR, sets
  # the permissions and lists the file in install_manifest.txt. A name of its
  # own, removed afterwards, so that installs by different users from one
  # build folder (root into /usr/local, then a user into ~/.local) leave
  # each other nothing they can't replace.
  string(RANDOM LENGTH 12 tag)
  set(staged "${harvest_staged}/harvest.service.${tag}")
  file(WRITE "${staged}" "${unit}")
  cmake_path(ABSOLUTE_PATH harvest_${manager}_dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
             OUTPUT_VARIABLE destination)
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}" RENAME harvest.service)
  file(REMOVE "${staged}")
endforeach()
