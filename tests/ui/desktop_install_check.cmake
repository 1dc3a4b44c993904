# Installs the build into a scratch prefix and checks what a Linux desktop needs to list
# Vantel: the executable, the entry, the icon and the metadata, all named after the
# application identifier, and the entry pointing at both.
# cmake -DBUILD_DIR=... -DPREFIX=... -P desktop_install_check.cmake

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(id app.vantel.Vantel)
foreach(path bin/vantel share/applications/${id}.desktop share/icons/hicolor/scalable/apps/${id}.svg
             share/metainfo/${id}.metainfo.xml lib/udev/rules.d/38-vantel-iphone.rules)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/${id}.desktop entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Vantel" "Exec=vantel" "Icon=${id}" "StartupWMClass=Vantel")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${line}'")
  endif()
endforeach()

file(READ ${PREFIX}/share/metainfo/${id}.metainfo.xml metadata)
foreach(fragment "<id>${id}</id>" "<launchable type=\"desktop-id\">${id}.desktop</launchable>" "<binary>vantel</binary>")
  string(FIND "${metadata}" "${fragment}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the metadata lacks ${fragment}")
  endif()
endforeach()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${PREFIX}/share/metainfo/${id}.metainfo.xml
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli refuses the metadata:\n${output}")
  endif()
endif()
# The distribution's validator, not the newest desktop entry format: a key it does not know makes
# it refuse the entry, so the entry keeps to what Debian 12's version accepts. A warning counts
# as a refusal too.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(NOT DESKTOP_FILE_VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing: scripts/setup installs desktop-file-utils")
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/${id}.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate refuses the entry:\n${output}")
endif()
