# SPDX-License-Identifier: GPL-3.0-or-later
# Installation: every file under the prefix at the place its tool looks in.
# The Debian package (debian/) installs with the prefix /usr.
include(GNUInstallDirs)
set(PADLUME_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

# Debian policy wants man pages gzip-compressed; -n keeps the time stamp out,
# so the same sources give the same file.
find_program(PADLUME_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/padlume.1.gz
  COMMAND ${PADLUME_GZIP} -9nc ${PADLUME_PACKAGING}/padlume.1 > ${PROJECT_BINARY_DIR}/padlume.1.gz
  DEPENDS ${PADLUME_PACKAGING}/padlume.1)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/padlume-service.8.gz
  COMMAND ${PADLUME_GZIP} -9nc ${PADLUME_PACKAGING}/padlume-service.8 > ${PROJECT_BINARY_DIR}/padlume-service.8.gz
  DEPENDS ${PADLUME_PACKAGING}/padlume-service.8)
add_custom_target(padlume_docs ALL
  DEPENDS ${PROJECT_BINARY_DIR}/padlume.1.gz ${PROJECT_BINARY_DIR}/padlume-service.8.gz)

# zsh on Debian searches vendor-completions for packages and, under
# /usr/local, site-functions.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(PADLUME_ZSH_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(PADLUME_ZSH_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()

# The system's apply of the profile and the system service: see below.
option(PADLUME_SYSTEM_APPLY "Install the system's apply of the profile (the Debian package's)" OFF)
option(PADLUME_SYSTEM_SERVICE "Install the system service on the bus (the Debian package's)" OFF)
set(PADLUME_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units are installed")
# The desktop app is a client of the system service and of nothing else, so
# it is installed where the service is (the Debian packages): a source
# install of it alone would open a window that can only say that the
# service is missing.
set(PADLUME_INSTALL_DESKTOP OFF)
if(PADLUME_BUILD_DESKTOP AND PADLUME_SYSTEM_SERVICE)
  set(PADLUME_INSTALL_DESKTOP ON)
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Before any file: the folders this install is about to make, so that the
# uninstall (cmake -P uninstall.cmake in the build tree) removes them again
# and never one that was there before. They add up over repeated installs.
set(PADLUME_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 lib/udev/rules.d
    ${CMAKE_INSTALL_DATADIR}/padlume ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    ${PADLUME_ZSH_DIR} ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
if(PADLUME_INSTALL_DESKTOP)
  list(APPEND PADLUME_INSTALL_DIRS ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo
       ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
       ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps ${CMAKE_INSTALL_DATADIR}/glib-2.0/schemas)
endif()
if(PADLUME_SYSTEM_APPLY)
  list(APPEND PADLUME_INSTALL_DIRS ${PADLUME_SYSTEMD_UNIT_DIR} ${CMAKE_INSTALL_LIBEXECDIR}/padlume
       lib/tmpfiles.d)
endif()
if(PADLUME_SYSTEM_SERVICE)
  list(APPEND PADLUME_INSTALL_DIRS ${PADLUME_SYSTEMD_UNIT_DIR} ${CMAKE_INSTALL_LIBEXECDIR}/padlume
       ${CMAKE_INSTALL_MANDIR}/man8 ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services
       ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces
       ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
endif()
install(CODE "
  set(record \"${PROJECT_BINARY_DIR}/install_dirs.txt\")
  set(made)
  if(EXISTS \"\${record}\")
    file(STRINGS \"\${record}\" made)
  endif()
  foreach(dir ${PADLUME_INSTALL_DIRS})
    set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    while(NOT EXISTS \"\${path}\")
      list(APPEND made \"\${path}\")
      get_filename_component(path \"\${path}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  list(JOIN made \"\\n\" text)
  file(WRITE \"\${record}\" \"\${text}\")
")
configure_file(${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake.in ${PROJECT_BINARY_DIR}/uninstall.cmake @ONLY)
install(TARGETS padlume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/padlume.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# udev reads rules from lib/udev/rules.d, not from the multiarch libdir.
install(FILES ${PADLUME_PACKAGING}/70-padlume.rules DESTINATION lib/udev/rules.d)
# The JSON Schema of the --json documents, for scripts that check them.
install(FILES ${PADLUME_PACKAGING}/padlume.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/padlume)
# The system's apply of the lighting profile, on plug, at boot and after
# resume: the rule, the units and their script run /usr/bin/padlume and
# /usr/libexec/padlume/apply-profile, fixed paths that only the Debian
# package (prefix /usr) provides, so a source install leaves them out rather
# than install units that fail on every plug. Debian 12's debhelper enables
# and reloads only the units in /lib/systemd/system, so the package build
# points PADLUME_SYSTEMD_UNIT_DIR there.
if(PADLUME_SYSTEM_APPLY)
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "PADLUME_SYSTEM_APPLY needs CMAKE_INSTALL_PREFIX=/usr: its units run "
      "/usr/bin/padlume and /usr/libexec/padlume/apply-profile")
  endif()
  install(FILES ${PADLUME_PACKAGING}/71-padlume-apply.rules DESTINATION lib/udev/rules.d)
  install(FILES ${PADLUME_PACKAGING}/systemd/padlume-apply@.service
                ${PADLUME_PACKAGING}/systemd/padlume-resume.service
          DESTINATION ${PADLUME_SYSTEMD_UNIT_DIR})
  install(PROGRAMS ${PADLUME_PACKAGING}/apply-profile DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/padlume)
  # The folders of the records of detached drivers, made at every boot
  # (and, by debhelper's postinst, at the install).
  install(FILES ${PADLUME_PACKAGING}/tmpfiles/padlume.conf DESTINATION lib/tmpfiles.d)
endif()
# The system service on the system bus: its executable, its bus activation
# and bus policy, its polkit actions, its unit, its interface and its man
# page. Like the system's apply, only the Debian package installs it: the
# bus and systemd start /usr/libexec/padlume/padlume-service, a fixed path
# under the prefix /usr, and the bus reads its policy only from
# /usr/share/dbus-1 and /etc/dbus-1, polkit its actions only from
# /usr/share/polkit-1.
if(PADLUME_SYSTEM_SERVICE)
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "PADLUME_SYSTEM_SERVICE needs CMAKE_INSTALL_PREFIX=/usr: its unit runs "
      "/usr/libexec/padlume/padlume-service")
  endif()
  if(NOT TARGET padlume-service)
    message(FATAL_ERROR "PADLUME_SYSTEM_SERVICE needs the service built (PADLUME_BUILD_SERVICE=ON)")
  endif()
  install(TARGETS padlume-service RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/padlume)
  install(FILES ${PADLUME_PACKAGING}/dbus/io.github.padlume.Padlume1.service
          DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
  install(FILES ${PADLUME_PACKAGING}/dbus/io.github.padlume.Padlume1.conf
          DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
  install(FILES ${PADLUME_PACKAGING}/dbus/io.github.padlume.Padlume1.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)
  install(FILES ${PADLUME_PACKAGING}/polkit/io.github.padlume.Padlume1.policy
          DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
  install(FILES ${PADLUME_PACKAGING}/systemd/padlume-service.service
          DESTINATION ${PADLUME_SYSTEMD_UNIT_DIR})
  install(FILES ${PROJECT_BINARY_DIR}/padlume-service.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()
install(FILES ${PADLUME_PACKAGING}/completions/padlume.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME padlume)
install(FILES ${PADLUME_PACKAGING}/completions/_padlume DESTINATION ${PADLUME_ZSH_DIR})
install(FILES ${PADLUME_PACKAGING}/completions/padlume.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# Says so where a file lands where its reader does not look by itself; a
# staged install (DESTDIR, as in the package build) is not the final place.
# (No return() here: it would end the install script before it writes
# install_manifest.txt.)
install(CODE "
  set(dir \"\${CMAKE_INSTALL_PREFIX}\")
  if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\" OR dir MATCHES \"^/usr/?$\")
  elseif(NOT dir MATCHES \"^/usr/local/?$\")
    message(STATUS \"padlume: udev reads no rules from \${dir}/lib/udev/rules.d: \"
      \"install the rule with 'sudo install -m 644 \${dir}/lib/udev/rules.d/70-padlume.rules /etc/udev/rules.d/'\")
    message(STATUS \"padlume: bash, zsh and fish look for completions elsewhere: \"
      \"see the README's 'From source' for \${dir}\")
  else()
    message(STATUS \"padlume: fish reads \${dir}/share/fish/vendor_completions.d only where \"
      \"XDG_DATA_DIRS names \${dir}/share (see the README's 'From source')\")
    message(STATUS \"padlume: udev applies the rule to controllers plugged in from now on; for one \"
      \"already plugged in, see the README's Permissions\")
    message(STATUS \"padlume: the system's apply of a profile (its rule and units), the system \"
      \"service and the desktop app come with the Debian packages only (see the README's 'From source')\")
  endif()
")
# The desktop app, with the service.
if(PADLUME_INSTALL_DESKTOP)
  include(${PROJECT_SOURCE_DIR}/cmake/install_desktop.cmake)
endif()
