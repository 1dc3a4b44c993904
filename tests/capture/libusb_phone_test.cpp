#include <gtest/gtest.h>

#include "capture/usb/libusb_transport.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/umockdev_phone/umockdev_phone.hpp"

namespace vantel {
namespace {

class LibusbPhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = UmockdevPhone::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    phone = std::make_unique<UmockdevPhone>(UmockdevPhoneOptions{});
    auto made = LibusbTransport::create();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<LibusbTransport>>(made)) << std::get<UsbError>(made).detail;
    transport = std::get<std::shared_ptr<LibusbTransport>>(made);
  }
  void TearDown() override {
    transport.reset();
    phone.reset();
  }

  std::unique_ptr<UmockdevPhone> phone;
  std::shared_ptr<LibusbTransport> transport;
};

TEST_F(LibusbPhoneTest, Smoke) {
  auto phones = transport->phones();
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(phones[0].serial, "00008110000c1d2e3f405162");
  EXPECT_EQ(phones[0].configurations.size(), 4u);
  EXPECT_EQ(transport->switchMode(phones[0].serial, true), std::nullopt);
  EXPECT_TRUE(eventually([&] {
    auto now = transport->phones();
    return now.size() == 1 && now[0].configurations.size() == 5;
  }));
  auto opened = transport->openAV(phones[0].serial);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened)) << std::get<UsbError>(opened).detail;
  auto s = phone->stats();
  EXPECT_TRUE(s.streamClaimed);
  EXPECT_EQ(s.activeConfiguration, 5);
}

}  // namespace
}  // namespace vantel
