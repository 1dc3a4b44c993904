#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "capture/usb/memory_usb_transport.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

TEST(UsbAVTest, AcceptsOnlyApplePhoneProducts) {
  struct Case {
    std::uint16_t vendor;
    std::uint16_t product;
    bool phone;
  };
  const Case cases[] = {
      {0x05AC, 0x12A0, true},  {0x05AC, 0x12A8, true},  {0x05AC, 0x12AF, true},  {0x05AC, 0x12B0, false},
      {0x05AC, 0x129F, true},  {0x05AC, 0x1290, true},  {0x05AC, 0x128F, false}, {0x05AC, 0x12AB + 0x100, false},
      {0x05AD, 0x12A8, false}, {0x0000, 0x12A8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsbAV::isApplePhone(c.vendor, c.product), c.phone) << std::hex << c.vendor << ":" << c.product;
  }
}

TEST(UsbAVTest, FindsTheStreamInterfaceByItsClassTripleWhateverItsConfiguration) {
  const UsbInterface usbmux{0, 0, 0xFF, 0xFE, 0x02, 0x85, 0x04};
  const UsbInterface stream{1, 0, 0xFF, 0x2A, 0xFF, 0x86, 0x05};
  const UsbInterface ptp{0, 0, 0x06, 0x01, 0x01, 0x81, 0x02};
  auto with = [](UsbInterface i, auto change) {
    change(i);
    return i;
  };
  struct Case {
    const char* what;
    std::vector<UsbConfiguration> configurations;
    std::optional<UsbAV::StreamInterface> found;
  };
  const Case cases[] = {
      {"normal mode", {{1, {ptp, usbmux}}, {4, {usbmux}}}, std::nullopt},
      {"configuration 5, second interface", {{1, {ptp, usbmux}}, {5, {usbmux, stream}}}, UsbAV::StreamInterface{5, stream}},
      {"configuration 6", {{1, {ptp}}, {6, {usbmux, stream}}}, UsbAV::StreamInterface{6, stream}},
      {"listed out of order", {{6, {stream}}, {1, {ptp}}}, UsbAV::StreamInterface{6, stream}},
      {"other protocol", {{5, {with(stream, [](auto& i) { i.interfaceProtocol = 0xFE; })}}}, std::nullopt},
      {"other subclass", {{5, {with(stream, [](auto& i) { i.interfaceSubClass = 0xFE; })}}}, std::nullopt},
      {"other class", {{5, {with(stream, [](auto& i) { i.interfaceClass = 0x0A; })}}}, std::nullopt},
      {"no bulk IN", {{5, {with(stream, [](auto& i) { i.bulkIn = 0; })}}}, std::nullopt},
      {"no bulk OUT", {{5, {with(stream, [](auto& i) { i.bulkOut = 0; })}}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UsbAV::findStreamInterface(c.configurations), c.found) << c.what;
}

using SetupPacket = std::array<std::uint8_t, 8>;

// usbmuxd's mode request (IN, one answer byte, wIndex the mode: 2 with the audio/video
// configuration, 1 the usual ones), the older OUT form (no data, wIndex 2 or 0) and the mode
// query, as they go on the wire.
TEST(UsbAVTest, ModeRequestsAreTheseSetupPackets) {
  const struct {
    const char* name;
    UsbAV::ControlRequest request;
    SetupPacket packet;
  } cases[] = {
      {"IN form, on", UsbAV::setModeIn(true), {0xC0, 0x52, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
      {"IN form, off", UsbAV::setModeIn(false), {0xC0, 0x52, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}},
      {"OUT form, on", UsbAV::setModeOut(true), {0x40, 0x52, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {"OUT form, off", UsbAV::setModeOut(false), {0x40, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"mode query", UsbAV::getMode, {0xC0, 0x45, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}},
      {"fields above a byte", {0xC0, 0x52, 0x1234, 0xABCD, 0x0102}, {0xC0, 0x52, 0x34, 0x12, 0xCD, 0xAB, 0x02, 0x01}},
  };
  for (const auto& c : cases) EXPECT_EQ(UsbAV::setupPacket(c.request), c.packet) << c.name;
}

bool logged(const LogCapture& log, std::string_view part) {
  const auto all = log.messages(LogCategory::capture);
  return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

constexpr SetupPacket inOn{0xC0, 0x52, 0, 0, 2, 0, 1, 0}, inOff{0xC0, 0x52, 0, 0, 1, 0, 1, 0};
constexpr SetupPacket outOn{0x40, 0x52, 0, 0, 2, 0, 0, 0}, outOff{0x40, 0x52, 0, 0, 0, 0, 0, 0};

// The IN form goes first; the OUT form follows only when the phone stalls or refuses it, and
// a phone that stalls both has not switched: that is an error, not a success.
TEST(UsbTransportSwitchTest, TheInFormFirstThenTheOutFormWhenThePhoneDoesNotTakeIt) {
  const struct {
    const char* name;
    MemoryUsbModeAnswers answers;
    std::vector<SetupPacket> sent;
    std::optional<UsbError::Kind> failure;
    bool switched;
  } cases[] = {
      {"takes the IN form", {}, {inOn}, std::nullopt, true},
      {"leaves the bus before its answer", {.leavesBeforeAnswering = true}, {inOn}, std::nullopt, true},
      {"stalls the IN form", {.inForm = false}, {inOn, outOn}, std::nullopt, true},
      {"refuses the IN form", {.answer = 0x01}, {inOn, outOn}, std::nullopt, true},
      {"stalls both", {.inForm = false, .outForm = false}, {inOn, outOn}, UsbError::Kind::stall, false},
      {"refuses one, stalls the other", {.answer = 0x01, .outForm = false}, {inOn, outOn}, UsbError::Kind::stall, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualLoop loop;
    auto transport = MemoryUsbTransport::create(loop);
    auto phone = transport->plug();
    phone->answerModeRequests(c.answers);
    int hotplugs = 0;
    auto subscription = transport->observeHotplug(loop, [&] { ++hotplugs; });
    const auto error = transport->switchMode(phone->serial(), true);
    loop.runUntilIdle();
    EXPECT_EQ(error ? std::optional(error->kind) : std::nullopt, c.failure);
    EXPECT_EQ(phone->controlRequests(), c.sent);
    EXPECT_EQ(phone->inStreamMode(), c.switched);
    EXPECT_EQ(hotplugs, c.switched ? 2 : 0);  // left the bus and came back, or never left
  }
  ManualLoop loop;
  EXPECT_EQ(MemoryUsbTransport::create(loop)->switchMode("nobody", true)->kind, UsbError::Kind::notFound);
}

// Switching back is checked on the configurations the phone is listed with afterwards, and
// asked again a few times; the log says what happened, and "back" only when it is.
TEST(UsbTransportSwitchTest, SwitchingBackIsSeenInTheConfigurationsOrAskedAgain) {
  const struct {
    const char* name;
    MemoryUsbModeAnswers answers;
    bool unplugged;
    std::vector<SetupPacket> sent;
    bool back;
    const char* said;
  } cases[] = {
      {"goes back", {}, false, {inOff}, true, "is back in its usual configurations"},
      {"only takes the OUT form", {.inForm = false}, false, {inOff, outOff}, true, "is back in its usual configurations"},
      {"answers and stays", {.switches = false}, false, {inOff, inOff, inOff}, false, "did not go back"},
      {"refuses every form",
       {.inForm = false, .outForm = false},
       false,
       {inOff, outOff, inOff, outOff, inOff, outOff},
       false,
       "did not go back"},
      {"was unplugged", {}, true, {}, true, "left the bus before it was switched back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ManualLoop loop;
    auto transport = MemoryUsbTransport::create(loop);
    auto phone = transport->plug({.startInStreamMode = true});
    phone->answerModeRequests(c.answers);
    if (c.unplugged) phone->unplug();
    EXPECT_EQ(transport->switchBack(phone->serial(), std::chrono::milliseconds(0), 3), c.back);
    EXPECT_EQ(phone->controlRequests(), c.sent);
    if (!c.unplugged) {
      EXPECT_EQ(phone->inStreamMode(), !c.back);
    }
    EXPECT_TRUE(logged(log, c.said));
    EXPECT_EQ(logged(log, "is back in its usual configurations"), c.back && !c.unplugged);
  }
}

// What the host's reader saw, in order.
struct RecordingReader final : UsbStreamReader {
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> bytes;
  std::vector<UsbError> endings;
  void received(std::span<const std::uint8_t> data) override {
    sizes.push_back(data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  void ended(const UsbError& why) override { endings.push_back(why); }
};

std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

class MemoryUsbTransportTest : public ::testing::Test {
 protected:
  MemoryUsbTransportTest() {
    phone->attach(loop, {[this](std::vector<std::uint8_t> b) { heard.push_back(std::move(b)); },
                         [this](bool on) { events.push_back(on ? "switched on" : "switched off"); },
                         [this] { events.push_back("opened"); }, [this] { events.push_back("closed"); }});
    hotplug = transport->observeHotplug(loop, [this] { ++hotplugs; });
    loop.runUntilIdle();
    hotplugs = 0;
  }

  // Switches the phone into its stream mode and opens it, reading into `reader`.
  std::shared_ptr<UsbAVStream> openStream(UsbOpenOptions options = {}) {
    EXPECT_EQ(transport->switchMode(phone->serial(), true), std::nullopt);
    auto opened = transport->openAV(phone->serial(), options);
    auto* stream = std::get_if<std::shared_ptr<UsbAVStream>>(&opened);
    if (stream == nullptr) {
      ADD_FAILURE() << "openAV failed: " << std::get<UsbError>(opened).detail;
      return nullptr;
    }
    (*stream)->start(reader);
    loop.runUntilIdle();
    return *stream;
  }

  ManualLoop loop;
  std::shared_ptr<MemoryUsbTransport> transport = MemoryUsbTransport::create(loop);
  std::shared_ptr<MemoryUsbPhone> phone = transport->plug({.serial = "00008101000a1b2c3d4e5f60", .streamConfiguration = 6});
  std::shared_ptr<RecordingReader> reader = std::make_shared<RecordingReader>();
  std::vector<std::vector<std::uint8_t>> heard;
  std::vector<std::string> events;
  int hotplugs = 0;
  Subscription hotplug;
};

TEST_F(MemoryUsbTransportTest, SwitchingModeRelistsThePhoneWithItsStreamConfiguration) {
  ASSERT_EQ(transport->phones().size(), 1u);
  EXPECT_FALSE(UsbAV::hasStreamInterface(transport->phones()[0]));
  EXPECT_EQ(std::get<UsbError>(transport->openAV(phone->serial())).kind, UsbError::Kind::notFound);

  EXPECT_EQ(transport->switchMode(phone->serial(), true), std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(hotplugs, 2);  // left the bus and came back
  const auto listed = transport->phones();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].serial, "00008101000a1b2c3d4e5f60");
  EXPECT_EQ(UsbAV::findStreamInterface(listed[0].configurations)->configuration, 6);
  EXPECT_EQ(listed[0].activeConfiguration, 1);

  auto opened = transport->openAV(phone->serial());
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened));
  EXPECT_EQ(transport->phones()[0].activeConfiguration, 6);
  EXPECT_EQ(std::get<UsbError>(transport->openAV(phone->serial())).kind, UsbError::Kind::busy);
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"switched on", "opened"}));
  EXPECT_EQ(transport->switchMode("nobody", true)->kind, UsbError::Kind::notFound);
}

TEST_F(MemoryUsbTransportTest, ReadsCutAnywhereStillCarryEveryByteInOrder) {
  auto stream = openStream({.transfersInFlight = 4, .transferSize = 16});
  phone->splitReads({1, 3, 7});
  phone->insertZeroLengthReads(true);
  const auto sent = counting(40);
  phone->send(sent);
  loop.runUntilIdle();
  EXPECT_EQ(reader->bytes, sent);
  // Every read with bytes follows an empty one; the cuts follow the pattern, then repeat.
  EXPECT_EQ(reader->sizes, (std::vector<std::size_t>{0, 1, 0, 3, 0, 7, 0, 1, 0, 3, 0, 7, 0, 1, 0, 3, 0, 7, 0, 1, 0, 3, 0, 3}));

  // Without cuts a read takes what a transfer holds.
  phone->splitReads({});
  phone->insertZeroLengthReads(false);
  reader->sizes.clear();
  phone->send(counting(40));
  loop.runUntilIdle();
  EXPECT_EQ(reader->sizes, (std::vector<std::size_t>{16, 16, 8}));
  EXPECT_TRUE(reader->endings.empty());
}

TEST_F(MemoryUsbTransportTest, HostWritesReachThePhoneWhole) {
  auto stream = openStream();
  EXPECT_EQ(stream->write(counting(3, 10)), std::nullopt);
  EXPECT_EQ(stream->write(counting(2, 20)), std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::vector<std::uint8_t>>{{10, 11, 12}, {20, 21}}));
}

TEST_F(MemoryUsbTransportTest, AStallIsClearedButAnEndpointThatKeepsHaltingEndsTheStream) {
  auto stream = openStream();
  phone->stallReads(2);
  phone->send(counting(5));
  loop.runUntilIdle();
  EXPECT_EQ(reader->bytes, counting(5));
  EXPECT_TRUE(reader->endings.empty());

  phone->stallReads(3);
  phone->send(counting(5));
  loop.runUntilIdle();
  ASSERT_EQ(reader->endings.size(), 1u);
  EXPECT_EQ(reader->endings[0].kind, UsbError::Kind::stall);
  EXPECT_EQ(reader->bytes, counting(5));  // nothing after the end
}

TEST_F(MemoryUsbTransportTest, UnplugMidStreamEndsItOnceAndTheWriteSaysSo) {
  auto stream = openStream();
  phone->send(counting(8));
  phone->unplug();
  loop.runUntilIdle();
  ASSERT_EQ(reader->endings.size(), 1u);
  EXPECT_EQ(reader->endings[0].kind, UsbError::Kind::disconnected);
  EXPECT_TRUE(reader->bytes.empty());  // what had not been read went with the phone
  EXPECT_TRUE(transport->phones().empty());
  EXPECT_EQ(hotplugs, 3);
  EXPECT_EQ(stream->write(counting(2))->kind, UsbError::Kind::disconnected);
  stream->close();
  EXPECT_EQ(reader->endings.size(), 1u);

  // Back on the bus it is in its normal configuration again.
  phone->plug();
  ASSERT_EQ(transport->phones().size(), 1u);
  EXPECT_FALSE(UsbAV::hasStreamInterface(transport->phones()[0]));
}

TEST_F(MemoryUsbTransportTest, SwitchingBackWhileOpenEndsTheStream) {
  auto stream = openStream();
  EXPECT_EQ(transport->switchMode(phone->serial(), false), std::nullopt);
  loop.runUntilIdle();
  ASSERT_EQ(reader->endings.size(), 1u);
  EXPECT_EQ(reader->endings[0].kind, UsbError::Kind::disconnected);
  EXPECT_FALSE(phone->inStreamMode());
  EXPECT_FALSE(phone->isOpen());
}

TEST_F(MemoryUsbTransportTest, AfterCloseNothingReachesTheReaderAndThePhoneIsReleased) {
  auto stream = openStream();
  phone->send(counting(8));  // queued, not yet read
  stream->close();
  stream->close();
  phone->send(counting(8));
  loop.runUntilIdle();
  EXPECT_TRUE(reader->sizes.empty());
  EXPECT_TRUE(reader->endings.empty());
  EXPECT_FALSE(phone->isOpen());
  EXPECT_EQ(phone->pendingBytes(), 0u);
  EXPECT_EQ(events.back(), "closed");
  EXPECT_EQ(stream->write(counting(1))->kind, UsbError::Kind::io);

  // The interface can be claimed again; dropping a stream releases it as close() does.
  auto again = transport->openAV(phone->serial());
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(again));
  again = UsbError{};
  EXPECT_FALSE(phone->isOpen());
}

}  // namespace
}  // namespace vantel
