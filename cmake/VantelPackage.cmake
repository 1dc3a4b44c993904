# The Debian package: `cpack -G DEB` in the build folder writes vantel_<version>-1_<arch>.deb.
# Its libraries come from dpkg-shlibdeps; what the program loads at run time by name (Qt's
# Wayland plugin and QML modules, GStreamer's elements, the daemons it talks to) is listed
# here, since no linker sees it.

include(GNUInstallDirs)

set(VANTEL_PACKAGE_RELEASE 1)
set(VANTEL_PACKAGE_VERSION "${PROJECT_VERSION}-${VANTEL_PACKAGE_RELEASE}")
set(package_folder ${PROJECT_SOURCE_DIR}/packaging/deb)

# Debian's policy files: the copyright, the manual page, and the changelog, compressed the
# reproducible way.
configure_file(${package_folder}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
configure_file(${package_folder}/vantel.1 ${PROJECT_BINARY_DIR}/packaging/vantel.1 COPYONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian ${PROJECT_BINARY_DIR}/packaging/vantel.1)
install(FILES ${package_folder}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantel)
install(FILES ${PROJECT_BINARY_DIR}/packaging/vantel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_folder}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vantel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantel)
set(CPACK_PACKAGE_VENDOR Pallimor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pallimor <vantel@pallimor.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANTEL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vantel.pallimor.example)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "iPhone screen in a window, driven by mouse and keyboard
Vantel shows the screen of an iPhone plugged in by USB in a window, and lets
the computer's mouse, trackpad and keyboard drive it. The computer acts as a
Bluetooth keyboard and pointer that the iPhone pairs with once; nothing is
installed on the iPhone.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(vantel_runtime_packages
    # Wayland sessions, and the views' QML modules
    qt6-wayland
    qml6-module-qtquick
    qml6-module-qtquick-window
    qml6-module-qtquick-controls
    qml6-module-qtquick-templates
    qml6-module-qtquick-layouts
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    # the icons and the symbols (SVG), and the interface's font
    libqt6svg6
    breeze-icon-theme
    fonts-inter
    # capture: converters and app elements (base), V4L2 and sound (good), H.264 parsing (bad),
    # H.264 decoding (libav)
    gstreamer1.0-plugins-base
    gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad
    gstreamer1.0-libav
    # the phone's other services, and the Bluetooth keyboard and pointer
    usbmuxd
    bluez)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${vantel_runtime_packages})
# The virtual phone (--simulate) encodes its screen with x264.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gstreamer1.0-plugins-ugly)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_folder}/postinst ${package_folder}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
