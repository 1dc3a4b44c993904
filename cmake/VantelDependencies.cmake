# Every outside library, found once here. scripts/setup installs them from Debian.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)
# BlueZ over D-Bus; without it the application sees no radio.
pkg_check_modules(SDBUSCPP IMPORTED_TARGET sdbus-c++>=1.2)

if(VANTEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
# The virtual iPhone's agent and the test servers: sim/ is built in every configuration.
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
if(VANTEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VANTEL_BUILD_UI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core DBus Gui Network Qml Quick QuickControls2 Test QuickTest)
  qt_standard_project_setup()
endif()
# The Linux capture platform.
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0>=1.22 gstreamer-video-1.0 gstreamer-app-1.0)
# The phone's own USB screen stream.
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0>=1.0.26)
