// The main of the programs whose tests run the real libusb against a phone emulated with
// umockdev: they start again under umockdev's preload when they were not started so.
#include <gtest/gtest.h>

#include "tests/fixtures/umockdev_phone/umockdev_phone.hpp"

int main(int argc, char** argv) {
  vantel::UmockdevPhone::runUnderPreload(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  vantel::UmockdevPhone::releaseBus();
  return result;
}
