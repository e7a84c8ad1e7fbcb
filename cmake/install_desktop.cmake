# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop app's files, where the desktop looks for them under any
# prefix (XDG_DATA_DIRS has /usr/local/share as well as /usr/share): the
# program, its man page, its .desktop file, its AppStream metainfo, its
# icons in the hicolor theme, its settings' schema and the compiled
# translations of po/LINGUAS.
set(PADLUME_DESKTOP ${PROJECT_SOURCE_DIR}/packaging/desktop)
set(PADLUME_APP_ID io.github.padlume.Padlume)

file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS PADLUME_LINGUAS REGEX "^[^#]")
set(mo_files)
if(PADLUME_LINGUAS)
  find_program(PADLUME_MSGFMT msgfmt REQUIRED)
endif()
foreach(lang IN LISTS PADLUME_LINGUAS)
  string(STRIP "${lang}" lang)
  set(mo ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES/padlume.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${PADLUME_MSGFMT} --check -o ${mo} ${PROJECT_SOURCE_DIR}/po/${lang}.po
    DEPENDS ${PROJECT_SOURCE_DIR}/po/${lang}.po)
  list(APPEND mo_files ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()

# gzip -n as for padlume.1: the same sources give the same file.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/padlume-desktop.1.gz
  COMMAND ${PADLUME_GZIP} -9nc ${PADLUME_PACKAGING}/padlume-desktop.1 > ${PROJECT_BINARY_DIR}/padlume-desktop.1.gz
  DEPENDS ${PADLUME_PACKAGING}/padlume-desktop.1)
add_custom_target(padlume_desktop_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/padlume-desktop.1.gz)

install(TARGETS padlume-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/padlume-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# With translations, the .desktop file and the metainfo carry them too,
# merged in by msgfmt from the same .po files; without, they ship as written.
set(desktop_file ${PADLUME_DESKTOP}/${PADLUME_APP_ID}.desktop)
set(metainfo_file ${PADLUME_DESKTOP}/${PADLUME_APP_ID}.metainfo.xml)
if(PADLUME_LINGUAS)
  set(po_files ${PADLUME_LINGUAS})
  list(TRANSFORM po_files STRIP)
  list(TRANSFORM po_files PREPEND ${PROJECT_SOURCE_DIR}/po/)
  list(TRANSFORM po_files APPEND .po)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${PADLUME_APP_ID}.desktop
    COMMAND ${PADLUME_MSGFMT} --desktop --template=${desktop_file} -d ${PROJECT_SOURCE_DIR}/po
            -o ${PROJECT_BINARY_DIR}/${PADLUME_APP_ID}.desktop
    DEPENDS ${desktop_file} ${po_files} ${PROJECT_SOURCE_DIR}/po/LINGUAS)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${PADLUME_APP_ID}.metainfo.xml
    COMMAND ${PADLUME_MSGFMT} --xml --template=${metainfo_file} -d ${PROJECT_SOURCE_DIR}/po
            -o ${PROJECT_BINARY_DIR}/${PADLUME_APP_ID}.metainfo.xml
    DEPENDS ${metainfo_file} ${po_files} ${PROJECT_SOURCE_DIR}/po/LINGUAS)
  set(desktop_file ${PROJECT_BINARY_DIR}/${PADLUME_APP_ID}.desktop)
  set(metainfo_file ${PROJECT_BINARY_DIR}/${PADLUME_APP_ID}.metainfo.xml)
  list(APPEND mo_files ${desktop_file} ${metainfo_file})
endif()
add_custom_target(padlume_translations ALL DEPENDS ${mo_files})
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The settings' schema; the system compiles the folder's schemas when a
# package adds one (Debian's GLib trigger), a source install with
# glib-compile-schemas.
install(FILES ${PADLUME_DESKTOP}/${PADLUME_APP_ID}.gschema.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/glib-2.0/schemas)
install(FILES ${PADLUME_DESKTOP}/icons/${PADLUME_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PADLUME_DESKTOP}/icons/${PADLUME_APP_ID}-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
