// The main of the programs whose tests run the real libusb against a phone emulated with
// umockdev: they start again under umockdev's preload when they were not started so.
#include <gtest/gtest.h>

#include "tests/fixtures/umockdev_phone/umockdev_phone.hpp"

// libusb, libudev and umockdev's test bed hand memory between their threads through atomics and
// locks the thread sanitizer cannot see into: what their own code copies and frees is not
// checked, every access of ours still is.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

int main(int argc, char** argv) {
  vantel::UmockdevPhone::runUnderPreload(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  vantel::UmockdevPhone::releaseBus();
  return result;
}
