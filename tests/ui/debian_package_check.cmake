# Builds the Debian package from the build folder and checks it as a user's machine would
# take it: lintian says nothing at its default level, the dependencies name what the program
# loads by name, the maintainer scripts load the phone rule, and the unpacked tree runs
# (`vantel --version`) and passes the desktop validators.
# cmake -DBUILD_DIR=... -DWORK=... -P debian_package_check.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND cpack -G DEB -B ${WORK} WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages ${WORK}/vantel_*.deb)
list(LENGTH packages count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no package (${result}):\n${output}")
endif()
set(package ${packages})

function(check_output description)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "" "COMMAND;CONTAINS")
  execute_process(COMMAND ${check_COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${description}: ${check_COMMAND} failed (${result}):\n${output}${errors}")
  endif()
  foreach(fragment IN LISTS check_CONTAINS)
    string(FIND "${output}" "${fragment}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${description} lacks '${fragment}':\n${output}")
    endif()
  endforeach()
endfunction()

# What no linker sees, and one library dpkg-shlibdeps found.
check_output("the dependencies" COMMAND dpkg-deb -f ${package} Depends
             CONTAINS qt6-wayland usbmuxd bluez gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
                      gstreamer1.0-libav qml6-module-qtquick-controls libqt6quick6)
file(MAKE_DIRECTORY ${WORK}/control)
check_output("the control files" COMMAND dpkg-deb -e ${package} ${WORK}/control)
file(READ ${WORK}/control/postinst postinst)
foreach(line "udevadm control --reload" "udevadm trigger")
  string(FIND "${postinst}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "postinst does not run '${line}'")
  endif()
endforeach()

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is missing: scripts/setup installs it")
endif()
execute_process(COMMAND ${LINTIAN} ${package} OUTPUT_VARIABLE findings ERROR_VARIABLE errors)
if(findings MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian finds fault with the package:\n${findings}")
endif()

# The unpacked tree, as dpkg would install it.
set(root ${WORK}/root)
check_output("the package's files" COMMAND dpkg-deb -x ${package} ${root})
check_output("the installed program" COMMAND ${root}/usr/bin/vantel --version CONTAINS "Vantel ")
set(id app.vantel.Vantel)
foreach(path usr/lib/udev/rules.d/38-vantel-iphone.rules usr/share/icons/hicolor/scalable/apps/${id}.svg
             usr/share/doc/vantel/copyright usr/share/man/man1/vantel.1.gz)
  if(NOT EXISTS ${root}/${path})
    message(FATAL_ERROR "not in the package: ${path}")
  endif()
endforeach()
execute_process(COMMAND desktop-file-validate ${root}/usr/share/applications/${id}.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate refuses the entry:\n${output}")
endif()
check_output("the metadata" COMMAND appstreamcli validate --no-net ${root}/usr/share/metainfo/${id}.metainfo.xml)
file(REMOVE_RECURSE ${WORK})
