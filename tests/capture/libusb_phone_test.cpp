// LibusbTransport through the real libusb, against a phone emulated on umockdev's test bed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "capture/usb/libusb_transport.hpp"
#include "core/runtime/thread_queue.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/umockdev_phone/stream_log.hpp"
#include "tests/fixtures/umockdev_phone/umockdev_phone.hpp"

namespace vantel {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;

const std::string serial = "00008110000c1d2e3f405162";

constexpr UsbInterface usbmux(std::uint8_t number) { return {number, 0, 0xFF, 0xFE, 0x02, 0x85, 0x04}; }
const std::vector<UsbConfiguration> usualConfigurations = {
    {1, {{0, 0, 0x06, 0x01, 0x01, 0x81, 0x02}, usbmux(1)}}, {2, {usbmux(0)}}, {3, {usbmux(0)}}, {4, {usbmux(0)}}};
const UsbConfiguration streamConfiguration = {5, {usbmux(0), {1, 0, 0xFF, 0x2A, 0xFF, 0x86, 0x05}}};

UsbPhone usualPhone() { return {serial, 0x12A8, "iPhone", "1-2", 1, usualConfigurations}; }

// The mode requests a phone accepts to add its audio/video configuration, as setup packets.
using SetupPacket = std::array<std::uint8_t, 8>;
constexpr SetupPacket switchOnIn = {0xC0, 0x52, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
constexpr SetupPacket switchOnOut = {0x40, 0x52, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 9));
  return bytes;
}

std::shared_ptr<LibusbTransport> makeTransport() {
  auto made = LibusbTransport::create();
  if (auto* error = std::get_if<UsbError>(&made)) {
    ADD_FAILURE() << "libusb does not start on the test bed: " << error->detail;
    return nullptr;
  }
  return std::get<std::shared_ptr<LibusbTransport>>(made);
}

class LibusbPhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = UmockdevPhone::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    phone = std::make_unique<UmockdevPhone>();
    transport = makeTransport();
    ASSERT_TRUE(transport);
    MemoryUsbPhoneListener listener;
    listener.hostBytes = [this](std::vector<std::uint8_t> bytes) {
      std::lock_guard lock(mutex);
      heard.insert(heard.end(), bytes.begin(), bytes.end());
    };
    phone->end()->attach(phoneQueue, std::move(listener));
  }
  void TearDown() override {
    stream.reset();
    transport.reset();
    if (phone) phone->end()->detach();
    phoneQueue.flush();
    phone.reset();
  }

  std::vector<std::uint8_t> heardNow() {
    std::lock_guard lock(mutex);
    return heard;
  }

  // The phone switched and seen back with its audio/video configuration.
  void switchOn() {
    ASSERT_EQ(transport->switchMode(serial, true), std::nullopt);
    ASSERT_TRUE(eventually([&] {
      auto phones = transport->phones();
      return phones.size() == 1 && UsbAV::hasStreamInterface(phones[0]);
    }));
  }

  // ... with its stream interface claimed and reading into `reader`.
  void openAndRead(UsbOpenOptions options = {}) {
    ASSERT_NO_FATAL_FAILURE(switchOn());
    ASSERT_NO_FATAL_FAILURE(reopen(options));
  }

  // The stream interface claimed again on a phone already switched.
  void reopen(UsbOpenOptions options = {}) {
    auto opened = transport->openAV(serial, options);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened)) << std::get<UsbError>(opened).detail;
    stream = std::get<std::shared_ptr<UsbAVStream>>(opened);
    stream->start(reader);
    ASSERT_TRUE(eventually([&] { return phone->end()->isOpen(); }));
  }

  ThreadQueue phoneQueue{"vtl.test.phone"};
  std::unique_ptr<UmockdevPhone> phone;
  std::shared_ptr<LibusbTransport> transport;
  std::shared_ptr<UsbAVStream> stream;
  std::shared_ptr<StreamLog> reader = std::make_shared<StreamLog>();
  std::mutex mutex;
  std::vector<std::uint8_t> heard;
};

TEST_F(LibusbPhoneTest, ListsThePhoneByItsSerialWithItsUsualConfigurations) {
  EXPECT_EQ(transport->phones(), std::vector<UsbPhone>{usualPhone()});
}

// The phone leaves the bus and comes back with a fifth configuration; libusb's hot-plug says
// so on the same context, and the request was one a phone answers.
TEST_F(LibusbPhoneTest, SwitchingBringsThePhoneBackWithItsAudioVideoConfiguration) {
  ThreadQueue main{"vtl.test.main"};
  std::atomic<int> notices{0};
  auto subscription = transport->observeHotplug(main, [&] { ++notices; });
  switchOn();
  EXPECT_THAT(phone->vendorRequests(), ElementsAre(AnyOf(switchOnIn, switchOnOut)));
  auto phones = transport->phones();
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(phones[0].serial, serial);
  auto expected = usualConfigurations;
  expected.push_back(streamConfiguration);
  EXPECT_EQ(phones[0].configurations, expected);
  EXPECT_EQ(phone->stats().enumerations, 2);
  EXPECT_TRUE(eventually([&] { return notices.load() >= 2; }));  // it left, it came back
  main.flush();
}

// Set configuration, claim, both halts cleared, and every read in flight is one URB of the
// whole transfer size (what the host controller's scatter-gather allows).
TEST_F(LibusbPhoneTest, OpeningSetsTheConfigurationClaimsClearsHaltsAndKeepsEveryReadInFlight) {
  ASSERT_NO_FATAL_FAILURE(openAndRead({.transfersInFlight = 4, .transferSize = 512 * 1024}));
  EXPECT_TRUE(eventually([&] { return phone->stats().readsInFlight == 4; }));
  const auto stats = phone->stats();
  EXPECT_EQ(stats.activeConfiguration, 5);
  EXPECT_TRUE(stats.streamClaimed);
  EXPECT_EQ(stats.clearedHalts, 2);
  EXPECT_EQ(stats.readsSubmitted, 4);
  EXPECT_EQ(stats.largestRead, 512 * 1024);
}

// Bytes cut anywhere, reads of nothing between them, a transfer longer than a read: the
// reader gets every byte in order; what the host writes reaches the phone as written.
TEST_F(LibusbPhoneTest, BytesCrossTheCableIntactBothWays) {
  ASSERT_NO_FATAL_FAILURE(openAndRead({.transfersInFlight = 3, .transferSize = 64 * 1024}));
  phone->zeroLengthReads(true);
  phone->end()->splitReads({7, 1000, 3, 200 * 1024});
  std::vector<std::uint8_t> sent;
  for (std::uint8_t i = 0; i < 4; ++i) {
    const auto piece = pattern(i == 2 ? 300 * 1024 : 5000u + i, i);
    phone->end()->send(piece);
    sent.insert(sent.end(), piece.begin(), piece.end());
  }
  ASSERT_TRUE(eventually([&] { return reader->bytes().size() == sent.size(); }));
  EXPECT_EQ(reader->bytes(), sent);
  EXPECT_GT(reader->emptyReads(), 0);

  const auto written = pattern(100 * 1024 + 3, 9);
  EXPECT_EQ(stream->write(written), std::nullopt);
  ASSERT_TRUE(eventually([&] { return heardNow().size() == written.size(); }));
  EXPECT_EQ(heardNow(), written);
  EXPECT_TRUE(reader->endings().empty());
}

// A halted read is cleared and read again; halting again and again ends the stream.
TEST_F(LibusbPhoneTest, AHaltedReadIsClearedUntilItKeepsHalting) {
  struct Case {
    int stalls;
    std::vector<UsbError::Kind> endings;
  };
  const Case cases[] = {{2, {}}, {3, {UsbError::Kind::stall}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stalls);
    if (stream) {
      stream->close();
      reader = std::make_shared<StreamLog>();
      ASSERT_NO_FATAL_FAILURE(reopen({.transfersInFlight = 1, .transferSize = 4096}));
    } else {
      ASSERT_NO_FATAL_FAILURE(openAndRead({.transfersInFlight = 1, .transferSize = 4096}));
    }
    ASSERT_TRUE(eventually([&] { return phone->stats().readsInFlight == 1; }));
    const int cleared = phone->stats().clearedHalts;
    phone->stallReads(c.stalls);
    const auto bytes = pattern(100, 1);
    if (c.endings.empty()) {
      ASSERT_TRUE(eventually([&] { return phone->stats().readsInFlight == 1; }));
      phone->end()->send(bytes);
      ASSERT_TRUE(eventually([&] { return reader->bytes().size() == bytes.size(); }));
      EXPECT_EQ(reader->bytes(), bytes);
      EXPECT_EQ(phone->stats().clearedHalts, cleared + c.stalls);
    } else {
      ASSERT_TRUE(eventually([&] { return !reader->endings().empty(); }));
    }
    EXPECT_EQ(reader->endings(), c.endings);
  }
}

// A write the phone halts is reported as a stall, not taken; the endpoint stays halted for
// that stream, and the next opening clears it.
TEST_F(LibusbPhoneTest, AHaltedWriteIsReportedAndTheNextOpeningClearsIt) {
  ASSERT_NO_FATAL_FAILURE(openAndRead());
  phone->stallNextWrite();
  const auto first = pattern(64, 3);
  auto failed = stream->write(first);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, UsbError::Kind::stall);
  stream->close();
  stream.reset();

  auto opened = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened));
  stream = std::get<std::shared_ptr<UsbAVStream>>(opened);
  const auto second = pattern(64, 4);
  EXPECT_EQ(stream->write(second), std::nullopt);
  ASSERT_TRUE(eventually([&] { return heardNow().size() == second.size(); }));
  EXPECT_EQ(heardNow(), second);  // nothing of the halted write
}

TEST_F(LibusbPhoneTest, AWriteThePhoneNeverTakesTimesOut) {
  ASSERT_NO_FATAL_FAILURE(openAndRead());
  phone->holdWrites(true);
  auto failed = stream->write(pattern(64, 5));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, UsbError::Kind::timeout);
  EXPECT_TRUE(heardNow().empty());
  EXPECT_TRUE(reader->endings().empty());  // reading goes on
}

// Reads in flight end as the phone leaves; closing afterwards neither hangs nor leaves a
// handle open on the gone device.
TEST_F(LibusbPhoneTest, UnpluggedMidStreamEndsReadingOnceAsDisconnected) {
  ASSERT_NO_FATAL_FAILURE(openAndRead());
  ASSERT_TRUE(eventually([&] { return phone->stats().readsInFlight == 4; }));
  phone->unplug();
  ASSERT_TRUE(eventually([&] { return !reader->endings().empty(); }));
  EXPECT_EQ(reader->endings(), std::vector<UsbError::Kind>{UsbError::Kind::disconnected});
  EXPECT_TRUE(eventually([&] { return transport->phones().empty(); }));
  stream->close();
  EXPECT_TRUE(eventually([&] { return phone->stats().openHandles == 0; }));  // the node's socket closes behind
  EXPECT_EQ(reader->endings().size(), 1u);
}

// Another program holds the stream interface (told by the phone's kernel, or another libusb
// context of the same kind): opening says busy and leaves the device as it was.
TEST_F(LibusbPhoneTest, AnInterfaceAnotherProgramHoldsIsBusy) {
  ASSERT_NO_FATAL_FAILURE(switchOn());
  phone->claimElsewhere(true);
  auto refused = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<UsbError>(refused));
  EXPECT_EQ(std::get<UsbError>(refused).kind, UsbError::Kind::busy);
  EXPECT_FALSE(phone->stats().streamClaimed);
  phone->claimElsewhere(false);

  auto opened = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened));
  stream = std::get<std::shared_ptr<UsbAVStream>>(opened);
  auto other = makeTransport();
  ASSERT_TRUE(other);
  auto second = other->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<UsbError>(second));
  EXPECT_EQ(std::get<UsbError>(second).kind, UsbError::Kind::busy);
  other.reset();
  EXPECT_EQ(stream->write(pattern(10, 6)), std::nullopt);  // the first holder is untouched
}

// A phone that refuses the request in both forms stays as it was: no new configuration, no
// stream interface to open, and the switch says it failed.
TEST_F(LibusbPhoneTest, ASwitchRefusedInBothFormsLeavesThePhoneAsItWas) {
  phone->refuseSwitch(true, true);
  EXPECT_NE(transport->switchMode(serial, true), std::nullopt);
  EXPECT_FALSE(phone->vendorRequests().empty());
  for (const auto& request : phone->vendorRequests()) {
    EXPECT_THAT(request, AnyOf(switchOnIn, switchOnOut));
  }
  EXPECT_EQ(phone->stats().enumerations, 1);
  EXPECT_EQ(transport->phones(), std::vector<UsbPhone>{usualPhone()});
  auto opened = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<UsbError>(opened));
  EXPECT_EQ(std::get<UsbError>(opened).kind, UsbError::Kind::notFound);
}

// The emulated phone itself, asked directly through libusb: both forms of the mode request
// switch it (the IN form answers one byte, 0: accepted), and either form can be refused with a
// STALL that leaves it where it was; so that any host's way of switching meets a phone.
TEST_F(LibusbPhoneTest, TheEmulatedPhoneAnswersBothFormsOfTheModeRequest) {
  struct Case {
    SetupPacket request;
    bool refuseIn, refuseOut;
    int result;  // what libusb_control_transfer returns
    bool switched;
  };
  const Case cases[] = {
      {switchOnIn, false, false, 1, true},
      {switchOnOut, false, false, 0, true},
      {switchOnIn, true, false, LIBUSB_ERROR_PIPE, false},
      {switchOnOut, false, true, LIBUSB_ERROR_PIPE, false},
  };
  libusb_context* context = nullptr;
  ASSERT_EQ(libusb_init(&context), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    phone->unplug();
    phone->plug();  // back in its usual mode
    const int before = phone->stats().enumerations;
    phone->refuseSwitch(c.refuseIn, c.refuseOut);
    libusb_device_handle* handle = nullptr;
    ASSERT_TRUE(eventually([&] {
      handle = libusb_open_device_with_vid_pid(context, 0x05AC, 0x12A8);
      return handle != nullptr;
    }));
    std::uint8_t answer = 0xFF;
    const auto& r = c.request;
    const int result = libusb_control_transfer(handle, r[0], r[1], static_cast<std::uint16_t>(r[2] | r[3] << 8),
                                               static_cast<std::uint16_t>(r[4] | r[5] << 8), &answer,
                                               static_cast<std::uint16_t>(r[6] | r[7] << 8), 1000);
    libusb_close(handle);
    EXPECT_EQ(result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(answer, 0x00);
    }
    EXPECT_EQ(phone->vendorRequests().back(), c.request);
    if (c.switched) {
      EXPECT_TRUE(eventually([&] { return phone->stats().configurationCount == 5; }));
      EXPECT_EQ(phone->stats().enumerations, before + 1);
    } else {
      EXPECT_EQ(phone->stats().configurationCount, 4);
      EXPECT_EQ(phone->stats().enumerations, before);
    }
  }
  libusb_exit(context);
}

}  // namespace
}  // namespace vantel
