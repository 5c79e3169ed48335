# Debian packages: velmora-agent (the window with the embedded interface) and velmora-backend
# (the local backend). `make package` builds both into build/packages/.

include(GNUInstallDirs)

set(VELMORA_PKG_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VELMORA_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
set(VELMORA_APP_ID ${VELMORA_APPIDENTIFIER})

# Man pages and changelogs go in compressed, as Debian wants them (-n: no time stamp, so the
# package is the same from one build to the next).
set(_gzipped "")
function(velmora_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
  set(_gzipped ${_gzipped} ${output} PARENT_SCOPE)
endfunction()
foreach(program IN ITEMS velmora-agent velmora-backend)
  velmora_gzip(${VELMORA_PKG_DIR}/${program}.1 ${VELMORA_PKG_OUT}/${program}.1.gz)
  set(PACKAGE ${program})
  configure_file(${VELMORA_PKG_DIR}/changelog ${VELMORA_PKG_OUT}/${program}/changelog @ONLY)
  velmora_gzip(${VELMORA_PKG_OUT}/${program}/changelog ${VELMORA_PKG_OUT}/${program}/changelog.gz)
endforeach()
add_custom_target(velmora-package-docs ALL DEPENDS ${_gzipped})

# --- velmora-agent ---------------------------------------------------------------------------
install(TARGETS velmora-agent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT agent)
install(FILES ${VELMORA_PKG_DIR}/org.velmora.agent.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${VELMORA_APP_ID}.desktop COMPONENT agent)
install(FILES ${VELMORA_PKG_DIR}/org.velmora.agent.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${VELMORA_APP_ID}.metainfo.xml COMPONENT agent)
foreach(icon IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 file)
  list(GET parts 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/host/icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${VELMORA_APP_ID}.png COMPONENT agent)
endforeach()
install(FILES ${VELMORA_PKG_OUT}/velmora-agent.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT agent)
install(FILES ${VELMORA_PKG_DIR}/copyright ${VELMORA_PKG_OUT}/velmora-agent/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-agent COMPONENT agent)

# --- velmora-backend -------------------------------------------------------------------------
install(TARGETS velmora-backend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT backend)
install(FILES ${VELMORA_PKG_OUT}/velmora-backend.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT backend)
install(FILES ${VELMORA_PKG_DIR}/copyright ${VELMORA_PKG_OUT}/velmora-backend/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-backend COMPONENT backend)

# --- CPack -----------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-agent)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "Velmora <packages@velmora.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL agent backend)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velmora.example/)
set(CPACK_DEBIAN_AGENT_PACKAGE_NAME velmora-agent)
set(CPACK_DEBIAN_AGENT_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_AGENT_DESCRIPTION "desktop client for the Velmora business-analytics service
Velmora Agent opens a window in which a signed-in user asks an AI analyst
about the business, imports tables as data sources, follows an AI feed of
insights and keeps reports.")
set(CPACK_DEBIAN_BACKEND_PACKAGE_NAME velmora-backend)
set(CPACK_DEBIAN_BACKEND_PACKAGE_SECTION net)
set(CPACK_COMPONENT_BACKEND_DESCRIPTION "local stand-in for the Velmora API and its account service
velmora-backend serves the Velmora API and the account and document service
on this machine, over HTTPS. The velmora-agent window of a local build starts
it when nothing answers on its port.")
# The window of a local build starts the backend, so it recommends it.
set(CPACK_DEBIAN_AGENT_PACKAGE_RECOMMENDS velmora-backend)
include(CPack)
