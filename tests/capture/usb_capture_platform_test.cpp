#include <gtest/gtest.h>

#include <array>
#include <mutex>

#include "capture/capture_controller.hpp"
#include "capture/device_discovery.hpp"
#include "capture/usb/usb_audio_output.hpp"
#include "capture/usb/usb_capture_platform.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/runtime/thread_queue.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/on_executor.hpp"
#include "tests/fixtures/h264/h264_streams.hpp"
#include "tests/fixtures/usb_phone/scripted_phone.hpp"

namespace vantel {
namespace {

const std::string serial = "00008110000c1d2e3f405162";

// Listing, switching and hot-plug, on virtual time: nothing streams here.
class UsbCapturePlatformTest : public ::testing::Test {
 protected:
  std::unique_ptr<UsbCapturePlatform> make() {
    UsbCapturePlatformOptions options;
    options.executor = &loop;
    options.switchBackWait = std::chrono::milliseconds(0);  // the bus in memory re-enumerates at once
    return std::make_unique<UsbCapturePlatform>(transport, options);
  }
  std::vector<std::string> logged(const LogCapture& log, std::string_view part) const {
    std::vector<std::string> found;
    for (const auto& m : log.messages(LogCategory::capture)) {
      if (m.find(part) != std::string::npos) found.push_back(m);
    }
    return found;
  }

  ManualLoop loop;
  std::shared_ptr<MemoryUsbTransport> transport = MemoryUsbTransport::create(loop);
};

TEST_F(UsbCapturePlatformTest, AllowingSwitchesEveryPhoneNowAndLaterAndListsItAsAnIOSDevice) {
  auto first = transport->plug({.serial = serial});
  auto platform = make();
  int connected = 0;
  auto subscription = platform->observeDeviceConnected(loop, [&] { ++connected; });
  EXPECT_TRUE(platform->externalDevices().empty());  // not switched yet

  EXPECT_EQ(platform->allowScreenCaptureDevices(), 0);
  loop.runUntilIdle();
  EXPECT_TRUE(first->inStreamMode());
  const ExternalCaptureDevice expected{serial, "iPhone", "iOS Device", "Apple Inc.", {MediaType::muxed}};
  EXPECT_EQ(platform->externalDevices(), std::vector<ExternalCaptureDevice>{expected});
  EXPECT_TRUE(DeviceDiscovery::isIOSDevice(expected));
  EXPECT_EQ(connected, 1);
  ASSERT_TRUE(platform->deviceWithUniqueID(serial));
  EXPECT_EQ(platform->deviceWithUniqueID("other"), nullptr);

  // A phone plugged later is switched as it arrives.
  auto second = transport->plug({.serial = "00008030001a2b3c4d5e6f70", .streamConfiguration = 6});
  loop.runUntilIdle();
  EXPECT_TRUE(second->inStreamMode());
  EXPECT_EQ(platform->externalDevices().size(), 2u);
  EXPECT_EQ(connected, 2);

  // Unplugged, it goes from the list; the application ending switches the rest back.
  int disconnected = 0;
  auto gone = platform->observeDeviceDisconnected(loop, [&] { ++disconnected; });
  second->unplug();
  loop.runUntilIdle();
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(platform->externalDevices(), std::vector<ExternalCaptureDevice>{expected});
  platform.reset();
  EXPECT_FALSE(first->inStreamMode());
}

// Discovery over the USB platform: starting it switches the plugged phone, and the list
// follows phones as they come and go, each named by its serial.
TEST_F(UsbCapturePlatformTest, DiscoveryListsPhonesAsTheyComeAndGo) {
  auto first = transport->plug({.serial = serial});
  auto platform = std::shared_ptr<UsbCapturePlatform>(make());
  auto discovery = DeviceDiscovery::create(platform, loop);
  discovery->start();
  loop.runUntilIdle();
  EXPECT_EQ(discovery->devices().get(), (std::vector<CaptureDeviceInfo>{{serial, "iPhone"}}));

  auto second = transport->plug({.serial = "00008030001a2b3c4d5e6f70"});
  loop.runUntilIdle();
  EXPECT_EQ(discovery->devices().get(),
            (std::vector<CaptureDeviceInfo>{{serial, "iPhone"}, {"00008030001a2b3c4d5e6f70", "iPhone"}}));

  first->unplug();
  loop.runUntilIdle();
  EXPECT_EQ(discovery->devices().get(), (std::vector<CaptureDeviceInfo>{{"00008030001a2b3c4d5e6f70", "iPhone"}}));

  // Back on the bus, it comes in its normal configuration and is switched again.
  first->plug();
  loop.runUntilIdle();
  EXPECT_TRUE(first->inStreamMode());
  EXPECT_EQ(discovery->devices().get().size(), 2u);
}

using SetupPacket = std::array<std::uint8_t, 8>;
constexpr SetupPacket inOn{0xC0, 0x52, 0, 0, 2, 0, 1, 0}, inOff{0xC0, 0x52, 0, 0, 1, 0, 1, 0};

// A phone that takes the request but keeps coming back without the configuration (as an
// older one would) is asked twice per plug, and the log says it did not switch.
TEST_F(UsbCapturePlatformTest, APhoneThatNeverShowsTheConfigurationIsNotAskedForever) {
  LogCapture log;
  auto phone = transport->plug({.serial = serial});
  phone->answerModeRequests({.switches = false});
  auto platform = make();
  platform->allowScreenCaptureDevices();
  loop.runUntilIdle();
  for (int i = 0; i < 3; ++i) {
    transport->plug({.serial = "00008030001a2b3c4d5e6f7" + std::to_string(i), .startInStreamMode = true});
    loop.runUntilIdle();
  }
  EXPECT_EQ(phone->controlRequests(), (std::vector<SetupPacket>{inOn, inOn}));
  EXPECT_FALSE(phone->inStreamMode());
  EXPECT_EQ(platform->externalDevices().size(), 3u);  // the others only
  EXPECT_EQ(logged(log, serial + " came back without its screen stream configuration after 2 requests").size(), 1u);
  EXPECT_TRUE(logged(log, serial + " came back with its").empty());
}

// The switch counts once the phone is seen with the configuration; at the end it is asked
// back and checked, asked again if need be, and the log says "back" only when it is.
TEST_F(UsbCapturePlatformTest, TheEndSwitchesBackWhatItSwitchedAndChecksIt) {
  const struct {
    const char* name;
    bool goesBack;
    std::vector<SetupPacket> sent;
  } cases[] = {
      {"goes back", true, {inOn, inOff}},
      {"stays in its audio/video configuration", false, {inOn, inOff, inOff, inOff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    transport = MemoryUsbTransport::create(loop);
    auto phone = transport->plug({.serial = serial});
    auto platform = make();
    platform->allowScreenCaptureDevices();
    loop.runUntilIdle();
    EXPECT_EQ(logged(log, "Asked " + serial + " for its screen stream configuration (request 1 of 2)").size(), 1u);
    EXPECT_EQ(logged(log, serial + " came back with its screen stream configuration (configuration 5)").size(), 1u);
    if (!c.goesBack) phone->answerModeRequests({.switches = false});
    platform.reset();
    loop.runUntilIdle();
    EXPECT_EQ(phone->controlRequests(), c.sent);
    EXPECT_EQ(phone->inStreamMode(), !c.goesBack);
    EXPECT_EQ(logged(log, serial + " is back in its usual configurations").size(), c.goesBack ? 1u : 0u);
    EXPECT_EQ(logged(log, serial + " did not go back to its usual configurations after 3 requests").size(),
              c.goesBack ? 0u : 1u);
  }
}

TEST_F(UsbCapturePlatformTest, WithoutAllowingNothingIsSwitched) {
  auto phone = transport->plug({.serial = serial});
  auto platform = make();
  transport->plug({.serial = "00008030001a2b3c4d5e6f70"});
  loop.runUntilIdle();
  EXPECT_EQ(transport->switchCount(), 0);
  platform.reset();
  EXPECT_EQ(transport->switchCount(), 0);  // and nothing is switched back that it did not switch
}

// The whole path on real threads: the phone's bytes cut anywhere on the bus, the host
// session, the decoder, the capture controller. The controller is driven on its main queue,
// as the application does.
class UsbCaptureStreamTest : public ::testing::Test {
 protected:
  // Time-outs far beyond what the bus, the phone's queue and the host's take on a busy
  // machine: a test shortens only the one whose expiry it checks. The scripted phone never
  // confirms a stop, so every stop takes the stop time-out; nothing waits on its length.
  static UsbPhoneStreamOptions patient() {
    UsbPhoneStreamOptions stream;
    stream.pingTimeout = TestTime::scaledSeconds(3.0);
    stream.handshakeTimeout = TestTime::scaledSeconds(10.0);
    stream.idleTimeout = TestTime::scaledSeconds(10.0);
    stream.stopTimeout = 0.3;
    return stream;
  }

  // The platform with `stream`'s time-outs and a controller over it.
  void open(UsbPhoneStreamOptions stream = patient()) {
    UsbCapturePlatformOptions options;
    options.executor = &main;
    options.audioSink = "fakesink";
    options.allowHardwareDecoding = false;
    options.stream = stream;
    platform = std::make_shared<UsbCapturePlatform>(transport, options);
    phoneEnd->splitReads({7, 1000, 3});
    phoneEnd->insertZeroLengthReads(true);
    platform->allowScreenCaptureDevices();
    main.flush();
    controller = CaptureController::create(platform, main);
    controller->onVideoSize = [this](double w, double h) {
      std::lock_guard lock(mutex);
      sizes.emplace_back(w, h);
    };
    controller->onDecodingStats = [this](const DecodingStats& counted) {
      std::lock_guard lock(mutex);
      decoding = counted;
    };
    controller->onError = [this](const CaptureError& error) {
      std::lock_guard lock(mutex);
      // The phone's stream says whole sentences: what to do on the phone.
      EXPECT_EQ(error.kind, CaptureError::Kind::sentence) << error.description;
      errors.push_back(error.description);
    };
  }
  ~UsbCaptureStreamTest() override {
    if (controller) stop();
    // A job on the controller's own queue may hold it, and so the platform, a little longer:
    // both must be gone (the platform switching the phone back) before the bus and the phone.
    const std::weak_ptr<CaptureController> controllerGone = controller;
    const std::weak_ptr<UsbCapturePlatform> platformGone = platform;
    controller.reset();
    platform.reset();
    EXPECT_TRUE(eventually([&] { return controllerGone.expired() && platformGone.expired(); }));
    // The phone's queue may still hold what the host wrote last: drain it while the phone lives.
    phone.detach();
    phoneQueue.flush();
    bus.flush();
  }

  std::optional<CaptureError> start(bool audio) {
    return onExecutor(main, [&] { return controller->start(serial, audio); });
  }
  void stop() {
    onExecutor(main, [&] { controller->stop(); });
  }

  std::vector<std::string> errorsNow() {
    std::lock_guard lock(mutex);
    return errors;
  }
  std::size_t sizeCount() {
    std::lock_guard lock(mutex);
    return sizes.size();
  }
  std::optional<DecodingStats> decodingNow() {
    std::lock_guard lock(mutex);
    return decoding;
  }
  // The phone's side up to streaming `stream`'s pictures.
  void streamPictures(const H264Streams::Encoded& stream, bool withAudio) {
    ASSERT_TRUE(eventually([&] { return phoneEnd->isOpen(); }));
    phone.ping();
    ASSERT_TRUE(eventually([&] { return phone.count("ping") == 1; }));
    phone.handshake(stream.width, stream.height, stream.avcC, withAudio);
    ASSERT_TRUE(eventually([&] { return phone.count("rply") == (withAudio ? 3 : 2); }));
    for (const auto& unit : stream.accessUnits) phone.feed(unit);
  }

  ThreadQueue bus{"vtl.test.bus"};
  ThreadQueue main{"vtl.test.main"};
  std::shared_ptr<MemoryUsbTransport> transport = MemoryUsbTransport::create(bus);
  std::shared_ptr<MemoryUsbPhone> phoneEnd = transport->plug({.serial = serial});
  ThreadQueue phoneQueue{"vtl.test.phone"};
  ScriptedPhone phone{phoneEnd, phoneQueue};
  std::shared_ptr<UsbCapturePlatform> platform;
  std::shared_ptr<CaptureController> controller;
  std::mutex mutex;
  std::vector<std::pair<double, double>> sizes;
  std::vector<std::string> errors;
  std::optional<DecodingStats> decoding;
};

// Without playAudio the sound is asked for all the same (phones are known to stream to hosts
// that do), then dropped.
TEST_F(UsbCaptureStreamTest, ThePhonesPicturesReachTheControllerAndItsSoundIsAskedForButNotPlayed) {
  open();
  const auto stream = H264Streams::encode(1126, 120, 4, 0, 255);
  ASSERT_EQ(start(false), std::nullopt);
  streamPictures(stream, false);
  ASSERT_TRUE(eventually([&] { return sizeCount() > 0 && controller->latestFrame() != nullptr; }));
  const auto frame = controller->latestFrame();
  EXPECT_EQ(frame->width(), 1126);
  EXPECT_EQ(frame->height(), 120);
  EXPECT_EQ(phone.count("hpa1"), 1);
  EXPECT_EQ(phone.count("hpd1"), 1);
  for (const auto& output : controller->session()->outputs()) {
    EXPECT_FALSE(std::dynamic_pointer_cast<UsbAudioPreviewOutput>(output)) << "no sound is played";
  }
  EXPECT_GE(phone.count("need"), 4);
  EXPECT_TRUE(errorsNow().empty());
  // The decoder's counters reach the controller's main queue from the first picture on.
  EXPECT_TRUE(eventually([&] { return decodingNow() && decodingNow()->received >= 1; }));

  // Stopping asks the phone to stop and releases the interface.
  stop();
  ASSERT_TRUE(eventually([&] { return !phoneEnd->isOpen(); }));
  EXPECT_EQ(phone.count("hpa0"), 1);
  EXPECT_EQ(phone.count("hpd0"), 1);
}

TEST_F(UsbCaptureStreamTest, WithPlayAudioTheSoundIsAskedForAndPlayed) {
  open();
  const auto stream = H264Streams::encode(64, 64, 2, 0, 255);
  ASSERT_EQ(start(true), std::nullopt);
  streamPictures(stream, true);
  EXPECT_TRUE(eventually([&] { return phone.count("hpa1") == 1; }));
  phone.eat(std::vector<std::uint8_t>(4 * 480, 0));
  auto outputs = controller->session()->outputs();
  std::shared_ptr<UsbAudioPreviewOutput> audio;
  for (const auto& output : outputs) {
    if (auto found = std::dynamic_pointer_cast<UsbAudioPreviewOutput>(output)) audio = found;
  }
  ASSERT_TRUE(audio);
  EXPECT_TRUE(eventually([&] { return audio->bytesPlayed() == 4 * 480; }));
}

TEST_F(UsbCaptureStreamTest, TrustNotGivenIsSaidInTheUsersWords) {
  auto stream = patient();
  stream.handshakeTimeout = 0.3;  // the phone pings, then never answers
  open(stream);
  ASSERT_EQ(start(false), std::nullopt);
  ASSERT_TRUE(eventually([&] { return phoneEnd->isOpen(); }));
  phone.ping();
  ASSERT_TRUE(eventually([&] { return !errorsNow().empty(); }));
  EXPECT_EQ(errorsNow(), std::vector<std::string>{"Déverrouillez l'iPhone et touchez « Se fier »"});
  EXPECT_TRUE(eventually([&] { return !phoneEnd->isOpen(); }));
}

// A FEED that cannot be read is skipped without ending the stream, and the decoder keeps the
// last good picture until the next key frame rather than decode pictures that lean on the lost one.
TEST_F(UsbCaptureStreamTest, AnUnreadableFeedHoldsTheLastPictureUntilTheNextKeyFrame) {
  LogCapture log;
  open();
  const auto stream = H264Streams::encode(64, 64, 2, 0, 255);
  ASSERT_EQ(start(false), std::nullopt);
  streamPictures(stream, false);
  ASSERT_TRUE(eventually([&] { return sizeCount() > 0; }));
  phone.feedUnreadable();
  EXPECT_TRUE(eventually([&] {
    return log.contains("USB video: a picture was lost; the last picture stays until the next key frame");
  }));
  // The wait for a key frame reaches the window at once, not at the next second's counters.
  EXPECT_TRUE(eventually([&] {
    const auto counted = decodingNow();
    return counted && counted->losses == 1 && counted->waitingForKeyFrame && counted->received == 2;
  }));
  EXPECT_TRUE(errorsNow().empty());
  EXPECT_TRUE(phoneEnd->isOpen());
}

TEST_F(UsbCaptureStreamTest, UnpluggedMidStreamSaysSoAndStopsWithoutHanging) {
  open();
  const auto stream = H264Streams::encode(64, 64, 2, 0, 255);
  ASSERT_EQ(start(false), std::nullopt);
  streamPictures(stream, false);
  ASSERT_TRUE(eventually([&] { return sizeCount() > 0; }));
  phoneEnd->unplug();
  ASSERT_TRUE(eventually([&] { return !errorsNow().empty(); }));
  EXPECT_EQ(errorsNow(), std::vector<std::string>{"L'iPhone a été débranché."});
  stop();
  EXPECT_TRUE(eventually([&] { return !controller->session()->isRunning(); }));
}

TEST_F(UsbCaptureStreamTest, ASecondStreamInTheSamePlugThatNeverStartsAsksForAReplug) {
  open();
  const auto stream = H264Streams::encode(64, 64, 2, 0, 255);
  ASSERT_EQ(start(false), std::nullopt);
  streamPictures(stream, false);
  ASSERT_TRUE(eventually([&] { return sizeCount() > 0; }));
  stop();
  ASSERT_TRUE(eventually([&] { return !phoneEnd->isOpen(); }));

  // The phone stays silent on the second stream, as some iOS versions do.
  ASSERT_EQ(start(false), std::nullopt);
  ASSERT_TRUE(eventually([&] { return !errorsNow().empty(); }));
  EXPECT_EQ(errorsNow(), std::vector<std::string>{
                             "L'iPhone refuse de relancer sa vidéo sans être rebranché : débranchez-le puis "
                             "rebranchez-le."});
}

TEST_F(UsbCaptureStreamTest, AnotherCodecIsRefusedInWords) {
  open();
  ASSERT_EQ(start(false), std::nullopt);
  ASSERT_TRUE(eventually([&] { return phoneEnd->isOpen(); }));
  phone.ping();
  ASSERT_TRUE(eventually([&] { return phone.count("ping") == 1; }));
  phone.handshakeWithCodec(0x68766331);
  ASSERT_TRUE(eventually([&] { return !errorsNow().empty(); }));
  EXPECT_EQ(errorsNow(), std::vector<std::string>{"L'iPhone envoie sa vidéo au format « hvc1 », que Vantel ne sait "
                                                  "pas lire : seul le H.264 (avc1) est pris en charge."});
}

}  // namespace
}  // namespace vantel
