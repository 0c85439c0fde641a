# cmake --install build --prefix P puts each program with its libraries into
# P/lib/quillet, a launcher into P/bin that runs it in the user's own program
# folder (see editions/programs/install/launcher.in), the samples a new folder
# starts with into P/share/quillet/<edition>, and an icon, a desktop entry and
# AppStream metadata for each edition.
set(QUILLET_INSTALL_LIBDIR lib/quillet)
set(QUILLET_INSTALL_DATADIR share/quillet)
set(install_src ${CMAKE_SOURCE_DIR}/editions/programs/install)

install(TARGETS quillet-arch quillet-hvac quillet-clipboard
        RUNTIME DESTINATION ${QUILLET_INSTALL_LIBDIR})
install(TARGETS xcgui libxl viewer quillet-native
        LIBRARY DESTINATION ${QUILLET_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/platform/viewer/lang_zh_cn.xml
              ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES
        DESTINATION ${QUILLET_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES
        DESTINATION share/doc/quillet)

foreach(entry "arch;建筑;Architecture;demo-data" "hvac;暖通空调;HVAC;demo-data-hvac")
  list(GET entry 0 EDITION)
  list(GET entry 1 LABEL)
  list(GET entry 2 LABEL_EN)
  list(GET entry 3 samples)
  set(PROGRAM quillet-${EDITION})
  set(ID org.quillet.${EDITION})
  set(LIBDIR ${QUILLET_INSTALL_LIBDIR})
  set(DATADIR ${QUILLET_INSTALL_DATADIR})
  set(HOMEPAGE ${QUILLET_MAKER_WEBSITE})
  set(out ${CMAKE_BINARY_DIR}/install/${EDITION})
  configure_file(${install_src}/launcher.in ${out}/${PROGRAM} @ONLY)
  configure_file(${install_src}/metainfo.in ${out}/${ID}.metainfo.xml @ONLY)
  # The desktop entry names the launcher by its installed path, known only
  # when installing (--prefix), so it is written then.
  set(EXEC "@EXEC@")
  configure_file(${install_src}/desktop.in ${out}/${ID}.desktop.in @ONLY)

  install(PROGRAMS ${out}/${PROGRAM} DESTINATION bin)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/${samples}/ DESTINATION ${QUILLET_INSTALL_DATADIR}/${EDITION})
  install(FILES ${install_src}/${ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${out}/${ID}.metainfo.xml DESTINATION share/metainfo)
  install(CODE "
    set(EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/${PROGRAM}\")
    configure_file(\"${out}/${ID}.desktop.in\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${ID}.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${ID}.desktop\")
  ")
endforeach()
