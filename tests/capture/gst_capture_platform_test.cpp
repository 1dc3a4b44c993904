#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "capture/capture_controller.hpp"
#include "capture/device_discovery.hpp"
#include "capture/gst/gst_capture_platform.hpp"
#include "capture/gst/gst_capture_session.hpp"
#include "capture/gst/gst_device_identity.hpp"
#include "core/image/frame_renderer.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/thread_queue.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/on_executor.hpp"
#include "tests/fixtures/gst/grabber_source.hpp"
#include "tests/fixtures/gst/test_devices.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel {

// Failures read as their text in test output.
inline void PrintTo(const CaptureError& error, std::ostream* out) { *out << '"' << error.description << '"'; }

namespace {

using namespace std::chrono_literals;
using TestDevices::TestDevice;

TestDevice grabber(std::string serial, std::string format = "NV12", std::string colorimetry = "bt709") {
  TestDevice device;
  device.name = "Grabber " + serial;
  device.serial = serial;
  device.format = std::move(format);
  device.colorimetry = std::move(colorimetry);
  device.width = 70;  // the pattern's seven bars, ten pixels each
  device.height = 20;
  return device;
}

std::string idOf(const std::string& serial) { return "serial:" + serial; }

// The seven bars of the SMPTE 100 % pattern, left to right.
struct Bar {
  std::uint8_t r, g, b;
};
constexpr Bar bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};

double luma(const Bar& bar, bool bt601) {
  const double kr = bt601 ? 0.299 : 0.2126, kb = bt601 ? 0.114 : 0.0722;
  return kr * bar.r + (1 - kr - kb) * bar.g + kb * bar.b;
}

// Keeps every frame a video output hands over, on the queue it was given.
class FrameRecorder final : public SampleBufferDelegate {
 public:
  void captureOutput(const SampleBuffer& sample) override {
    std::lock_guard lock(mutex_);
    samples_.push_back(sample);
  }
  std::vector<SampleBuffer> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SampleBuffer> samples_;
};

class GstCapturePlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    TestDevices::registerProvider();
  }

  ~GstCapturePlatformTest() override {
    platform.reset();
    TestDevices::unplugAll();
    main.flush();
  }

  void choose(const std::string& id) {
    std::lock_guard lock(chosenMutex_);
    chosen_ = id;
  }

  // Runs `fn` on the main queue, where the controller and discovery live, and returns its result.
  template <class Fn>
  auto onMain(Fn fn) {
    return onExecutor(main, std::move(fn));
  }

  // A session over the device with a recording video output (and an audio monitor when
  // asked), running.
  struct Running {
    std::shared_ptr<CaptureSession> session;
    std::shared_ptr<VideoDataOutput> video;
    std::shared_ptr<GstAudioPreviewOutput> audio;
  };
  Running run(const std::string& serial, bool audio = false) {
    Running r;
    auto device = platform->deviceWithUniqueID(idOf(serial));
    EXPECT_TRUE(device);
    auto input = std::get<std::shared_ptr<CaptureDeviceInput>>(platform->makeDeviceInput(device));
    r.session = platform->makeSession();
    r.video = platform->makeVideoDataOutput();
    r.video->setSampleBufferDelegate(recorder, &frames);
    r.session->beginConfiguration();
    r.session->addInput(input);
    r.session->addOutput(r.video);
    if (audio) {
      r.audio = std::static_pointer_cast<GstAudioPreviewOutput>(platform->makeAudioPreviewOutput());
      r.session->addOutput(r.audio);
    }
    r.session->commitConfiguration();
    r.session->startRunning();
    return r;
  }

  ThreadQueue main{"vtl.test.main"};
  ThreadQueue frames{"vtl.capture.frames"};
  std::shared_ptr<FrameRecorder> recorder = std::make_shared<FrameRecorder>();
  std::shared_ptr<GstCapturePlatform> platform = std::make_shared<GstCapturePlatform>(GstCapturePlatformOptions{
      [this] {
        std::lock_guard lock(chosenMutex_);
        return chosen_;
      },
      "fakesink"});

 private:
  std::mutex chosenMutex_;
  std::string chosen_;
};

TEST_F(GstCapturePlatformTest, DiscoveryListsTheChosenSourceAsItComesAndGoes) {
  ASSERT_TRUE(platform->isMonitoring());
  TestDevices::plug(grabber("A"));
  TestDevices::plug(grabber("B"));
  auto discovery = DeviceDiscovery::create(platform, main);
  auto listed = [&] { return onMain([&] { return discovery->devices().get(); }); };
  onMain([&] {
    discovery->start();
    return 0;
  });
  EXPECT_EQ(listed(), std::vector<CaptureDeviceInfo>{}) << "a grabber alone is no iPhone";

  const auto all = platform->externalDevices();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (ExternalCaptureDevice{idOf("A"), "Grabber A", "Test grabber", "Vantel tests", {MediaType::video}}));

  // The choice is read at each listing; the next notification (a third device) shows it.
  choose(idOf("B"));
  TestDevices::plug(grabber("C"));
  EXPECT_TRUE(eventually([&] { return listed() == std::vector<CaptureDeviceInfo>{{idOf("B"), "Grabber B"}}; }));
  TestDevices::unplug("B");
  EXPECT_TRUE(eventually([&] { return listed().empty(); }));
  TestDevices::plug(grabber("B"));
  EXPECT_TRUE(eventually([&] { return listed() == std::vector<CaptureDeviceInfo>{{idOf("B"), "Grabber B"}}; }))
      << "a replugged device keeps its identifier";
  onMain([&] {
    discovery.reset();
    return 0;
  });
}

TEST_F(GstCapturePlatformTest, FramesReferenceTheSourcesBuffersWithTheirFormatAndColour) {
  struct Case {
    const char* format;
    const char* colorimetry;
    PixelFormat expected;
    FrameColor color;
  };
  const Case cases[] = {
      {"NV12", "bt709", PixelFormat::nv12, {ColorRange::video, ColorMatrix::bt709}},
      {"NV12", "1:4:5:4", PixelFormat::nv12, {ColorRange::full, ColorMatrix::bt601}},
      {"I420", "bt601", PixelFormat::i420, {ColorRange::video, ColorMatrix::bt601}},
      {"BGRx", "", PixelFormat::bgra, {}},
      {"BGRA", "", PixelFormat::bgra, {}},
      {"YUY2", "bt601", PixelFormat::yuy2, {ColorRange::video, ColorMatrix::bt601}},
      {"UYVY", "bt709", PixelFormat::uyvy, {ColorRange::video, ColorMatrix::bt709}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.colorimetry);
    TestDevices::plug(grabber(c.format, c.format, c.colorimetry));
    auto running = run(c.format);
    ASSERT_TRUE(eventually([&] { return recorder->samples().size() >= 3; }));
    running.session->stopRunning();
    for (const auto& sample : recorder->samples()) {
      ASSERT_TRUE(sample.imageBuffer);
      const Frame& frame = *sample.imageBuffer;
      EXPECT_EQ(frame.format(), c.expected);
      EXPECT_EQ(std::make_pair(frame.width(), frame.height()), std::make_pair(70, 20));
      EXPECT_EQ(sample.dimensions, (VideoDimensions{70, 20}));
      if (c.expected != PixelFormat::bgra) {
        EXPECT_EQ(frame.color(), c.color);
      }
      EXPECT_TRUE(TestDevices::isSourceMemory(frame.plane(0).data())) << "the frame's pixels were copied";
      ASSERT_TRUE(sample.sourceTime);
      EXPECT_LE(*sample.sourceTime, std::chrono::steady_clock::now());
    }
    // The last frame keeps its buffer after the pipeline is gone, and lets it go with it.
    std::weak_ptr<const Frame> last = recorder->samples().back().imageBuffer;
    const auto grid = FrameRenderer::lumaGrid(*last.lock(), 7);
    running = {};
    recorder->clear();
    EXPECT_TRUE(last.expired());
    ASSERT_TRUE(grid);
    // videotestsrc writes video-range values whatever range its caps name, so only the
    // video-range cases have a known grid; the range itself is checked above.
    if (c.color.range == ColorRange::video) {
      EXPECT_NEAR(grid->pixels[7 + 3], luma(bars[3], c.color.matrix == ColorMatrix::bt601 && c.expected != PixelFormat::bgra), 3);
    }
    TestDevices::unplug(c.format);
  }
}

TEST_F(GstCapturePlatformTest, TheControllerShowsTheKnownPattern) {
  struct Case {
    const char* format;
    const char* colorimetry;
    bool bt601Luma;
  };
  const Case cases[] = {{"NV12", "bt709", false},
                        {"I420", "bt601", true},
                        {"BGRx", "", false},
                        {"YUY2", "bt601", true},
                        {"UYVY", "bt709", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TestDevices::plug(grabber(c.format, c.format, c.colorimetry));
    auto controller = CaptureController::create(platform, main);
    std::mutex mutex;
    std::vector<std::pair<double, double>> sizes;
    std::vector<double> rates;
    controller->onVideoSize = [&](double w, double h) {
      std::lock_guard lock(mutex);
      sizes.emplace_back(w, h);
    };
    controller->onFPS = [&](double fps) {
      std::lock_guard lock(mutex);
      rates.push_back(fps);
    };
    ASSERT_EQ(onMain([&] { return controller->start(idOf(c.format), false); }), std::nullopt);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return rates.size() >= 2;
    }));

    auto grid = controller->lumaGrid(7);
    ASSERT_TRUE(grid);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(grid->pixels[7 + i], luma(bars[i], c.bt601Luma), 3) << "bar " << i;
    auto png = controller->snapshotPNG();
    ASSERT_TRUE(png);
    const auto image = TestFrames::decodePNG(*png);
    ASSERT_TRUE(image);
    ASSERT_EQ(std::make_pair(image->width, image->height), std::make_pair(70, 20));
    for (std::size_t i = 0; i < 7; ++i) {
      const std::uint8_t* pixel = image->pixels.data() + (10 * 70 + 10 * i + 5) * 3;
      EXPECT_NEAR(pixel[0], bars[i].r, 3) << "bar " << i;
      EXPECT_NEAR(pixel[1], bars[i].g, 3) << "bar " << i;
      EXPECT_NEAR(pixel[2], bars[i].b, 3) << "bar " << i;
    }

    onMain([&] {
      controller->stop();
      controller.reset();
    });
    std::lock_guard lock(mutex);
    EXPECT_EQ(sizes, (std::vector<std::pair<double, double>>{{70, 20}})) << "the size is published once";
    // A live 30 fps source: later windows cannot count more than it sends.
    EXPECT_GT(rates[1], 0);
    EXPECT_LE(rates[1], 32);
    TestDevices::unplug(c.format);
  }
}

// A device whose source offers `modes` the way a V4L2 grabber does and makes whichever the
// pipeline negotiates.
TestDevice offering(std::string serial, const std::string& modes, int failAfter = -1) {
  TestDevice device = grabber(std::move(serial));
  device.elements = "vtlgrabbersrc is-live=true fail-after=" + std::to_string(failAfter) + " modes=\"" + modes +
                    "\" ! identity name=tap";
  return device;
}

TEST_F(GstCapturePlatformTest, AGrabberIsReadAtFullRateAndTheMJPEGIsDecoded) {
  struct Case {
    const char* serial;
    const char* modes;
    const char* negotiated;
    PixelFormat format;
    bool jpeg;
  };
  const Case cases[] = {
      {"usb2",
       "video/x-raw,format=YUY2,width=1920,height=1080,framerate=5/1;"
       "image/jpeg,width=1920,height=1080,framerate={30/1,60/1};"
       "image/jpeg,width=1280,height=720,framerate=60/1",
       "image/jpeg, width=(int)1920, height=(int)1080, framerate=(fraction)60/1", PixelFormat::i420, true},
      // A USB 3 grabber sends raw frames at full rate: read as they are, not decoded.
      {"usb3",
       "image/jpeg,width=1920,height=1080,framerate=60/1;video/x-raw,format=YUY2,width=1920,height=1080,framerate=60/1",
       "video/x-raw, format=(string)YUY2, width=(int)1920, height=(int)1080, framerate=(fraction)60/1",
       PixelFormat::yuy2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    TestDevices::plug(offering(c.serial, c.modes));
    LogCapture log;
    auto running = run(c.serial);
    ASSERT_TRUE(eventually([&] { return recorder->samples().size() >= 3; }));
    running.session->stopRunning();
    EXPECT_EQ(TestDevices::lastNegotiated(), c.negotiated);
    const auto sample = recorder->samples().back();
    ASSERT_TRUE(sample.imageBuffer);
    EXPECT_EQ(sample.imageBuffer->format(), c.format);
    EXPECT_EQ(sample.dimensions, (VideoDimensions{1920, 1080}));
    if (!c.jpeg) {
      EXPECT_TRUE(TestDevices::isSourceMemory(sample.imageBuffer->plane(0).data())) << "the frame was copied";
    }
    // Ten cells a bar; the middle of each is well inside it, away from the JPEG's edges.
    const auto grid = FrameRenderer::lumaGrid(*sample.imageBuffer, 70);
    ASSERT_TRUE(grid);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_NEAR(grid->pixels[70 * 10 + 10 * i + 5], luma(bars[i], c.jpeg), 4) << "bar " << i;
    }
    int modeLines = 0;
    for (const auto& line : log.lines()) {
      if (!line.message.starts_with("Capture mode of ")) continue;
      ++modeLines;
      const std::string expected = "Capture mode of serial:" + std::string(c.serial) +
                                   (c.jpeg ? ": MJPEG 1920x1080 at 60 fps, decoded by " : ": YUY2 1920x1080 at 60 fps");
      EXPECT_TRUE(c.jpeg ? line.message.starts_with(expected) : line.message == expected) << line.message;
    }
    EXPECT_EQ(modeLines, 1) << "the mode is logged once";
    running = {};
    recorder->clear();
    TestDevices::unplug(c.serial);
  }
}

// A source that starts and then fails, as a V4L2 device that another program holds does:
// the failure reaches the controller once, naming the device's node (or its name) and the
// cause in French.
TEST_F(GstCapturePlatformTest, ASourceThatFailsAfterStartReachesTheControllerOnce) {
  struct Case {
    const char* serial;
    const char* node;
    int failAfter;
    const char* expected;
  };
  const Case cases[] = {
      {"busy", "/dev/vtl-busy-grabber", 0, "la source vidéo /dev/vtl-busy-grabber est occupée par un autre programme"},
      {"later", "", 5, "la source vidéo « Grabber later » est occupée par un autre programme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    TestDevice device = offering(c.serial, "video/x-raw,format=NV12,width=70,height=20,framerate=30/1", c.failAfter);
    device.node = c.node;
    TestDevices::plug(device);
    auto controller = CaptureController::create(platform, main);
    std::mutex mutex;
    std::vector<CaptureError> errors;
    controller->onError = [&](const CaptureError& error) {
      std::lock_guard lock(mutex);
      errors.push_back(error);
    };
    ASSERT_EQ(onMain([&] { return controller->start(idOf(c.serial), false); }), std::nullopt) << "the failure comes after start";
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return !errors.empty();
    }));
    // Stopping joins the streaming thread: whatever else it told is on the main queue now.
    controller->session()->stopRunning();
    main.flush();
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(errors, std::vector<CaptureError>{CaptureError::platform(c.expected)});
    }
    EXPECT_EQ(controller->latestFrame() != nullptr, c.failAfter > 0);
    onMain([&] {
      controller->stop();
      controller.reset();
    });
    TestDevices::unplug(c.serial);
  }
}

int threadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST_F(GstCapturePlatformTest, ReplacingAndStoppingLeavesNoThreadOrFrameBehind) {
  auto small = grabber("S");
  auto large = grabber("L");
  large.width = 140;
  large.height = 40;
  TestDevices::plug(small);
  TestDevices::plug(large);
  auto controller = CaptureController::create(platform, main);
  std::atomic<int> sized{0};
  controller->onVideoSize = [&](double, double) { ++sized; };

  int afterFirst = 0;
  for (int round = 0; round < 8; ++round) {
    ASSERT_EQ(onMain([&] { return controller->start(idOf(round % 2 ? "L" : "S"), round % 3 == 0); }), std::nullopt);
    ASSERT_TRUE(eventually([&] { return sized.load() == round + 1; })) << "round " << round;
    const auto grid = controller->lumaGrid(7);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->height, 2) << "the grid follows the replacing device";
    if (round == 0) afterFirst = threadCount();
  }
  onMain([&] {
    controller->stop();
    controller.reset();
  });
  frames.flush();
  // GStreamer keeps a couple of idle streaming threads for reuse; more would be one per start.
  EXPECT_LE(threadCount(), afterFirst + 2);
}

TEST_F(GstCapturePlatformTest, ADeviceThatCannotStartGivesACaptureError) {
  TestDevice absent = grabber("absent");
  absent.elements = "v4l2src device=/dev/vtl-no-such-device";
  TestDevice broken = grabber("broken");
  broken.elements = "vtl-no-such-element";
  TestDevices::plug(absent);
  TestDevices::plug(broken);
  auto controller = CaptureController::create(platform, main);

  auto start = [&](const std::string& id) { return onMain([&] { return controller->start(id, false); }); };
  EXPECT_EQ(start("serial:nothing"), CaptureError::deviceNotFound());
  const auto notOpened = start(idOf("absent"));
  ASSERT_TRUE(notOpened);
  EXPECT_EQ(notOpened->kind, CaptureError::Kind::platform);
  EXPECT_TRUE(notOpened->description.starts_with("la source vidéo ne s'ouvre pas : ")) << notOpened->description;
  EXPECT_NE(notOpened->description.find("/dev/vtl-no-such-device"), std::string::npos) << notOpened->description;
  EXPECT_EQ(start(idOf("broken")), CaptureError::platform("la source vidéo ne peut pas être créée"));
  onMain([&] { controller.reset(); });
}

TEST_F(GstCapturePlatformTest, CameraAccessFollowsTheChosenDevicesNode) {
  const auto node = std::filesystem::temp_directory_path() / ("vtl-video-node-" + std::to_string(getpid()));
  std::ofstream(node).put('\0');
  TestDevice present = grabber("present");
  present.node = node.string();
  TestDevice missing = grabber("missing");
  missing.node = "/dev/vtl-no-such-node";
  TestDevices::plug(present);
  TestDevices::plug(missing);
  LogCapture log;

  EXPECT_EQ(platform->authorizationStatus(), AuthorizationStatus::authorized) << "no source chosen: nothing to refuse";
  choose(idOf("present"));
  EXPECT_EQ(platform->authorizationStatus(), AuthorizationStatus::authorized);
  choose(idOf("missing"));
  EXPECT_EQ(platform->authorizationStatus(), AuthorizationStatus::denied);
  std::promise<bool> answer;
  CaptureController::requestAccess(*platform, [&](bool granted) { answer.set_value(granted); });
  EXPECT_FALSE(answer.get_future().get());
  EXPECT_TRUE(log.contains(
      "Camera access refused: cannot open /dev/vtl-no-such-node (No such file or directory); add the user to the "
      "video group (sudo usermod -aG video $USER) and log in again"));
  std::filesystem::remove(node);
}

TEST_F(GstCapturePlatformTest, TheAudioMonitorPlaysTheSoundDeviceOfTheSameHardware) {
  TestDevices::plug(grabber("mute"));
  TestDevices::plug(grabber("loud"));
  TestDevices::plug(TestDevices::soundOf("loud"));

  auto loud = run("loud", true);
  EXPECT_TRUE(loud.audio->isPlaying());
  auto mute = run("mute", true);
  EXPECT_FALSE(mute.audio->isPlaying()) << "no sound device belongs to it";
  loud.session->stopRunning();
  EXPECT_FALSE(loud.audio->isPlaying()) << "stopping the session stops its monitor";
}

TEST(GstDeviceIdentity, IdentifiersAreStableAndUnique) {
  using P = GstDeviceIdentity::Properties;
  const P serial{{"device.serial", "Acme_Grabber_0042"}, {"device.bus_path", "pci-0000:00:14.0-usb-0:2:1.0"},
                 {"device.path", "/dev/video0"}};
  const P noSerial{{"device.bus_path", "pci-0000:00:14.0-usb-0:3:1.0"}, {"device.path", "/dev/video2"}};
  const P nodeOnly{{"device.path", "/dev/video4"}};
  EXPECT_EQ(GstDeviceIdentity::uniqueIDs({serial, noSerial, nodeOnly, {}}, {"a", "b", "c", "Cam"}),
            (std::vector<std::string>{"serial:Acme_Grabber_0042", "place:pci-0000:00:14.0-usb-0:3:1.0",
                                      "place:/dev/video4", "name:Cam"}));
  // The same device on another port or node keeps its identifier.
  P moved = serial;
  moved["device.bus_path"] = "pci-0000:00:14.0-usb-0:4:1.0";
  moved["device.path"] = "/dev/video6";
  EXPECT_EQ(GstDeviceIdentity::uniqueIDs({moved}, {"a"}), std::vector<std::string>{"serial:Acme_Grabber_0042"});
  // Two of a model without serial numbers are told apart by their place.
  P twin = serial;
  twin["device.bus_path"] = "pci-0000:00:14.0-usb-0:5:1.0";
  EXPECT_EQ(GstDeviceIdentity::uniqueIDs({serial, twin}, {"a", "a"}),
            (std::vector<std::string>{"serial:Acme_Grabber_0042@pci-0000:00:14.0-usb-0:2:1.0",
                                      "serial:Acme_Grabber_0042@pci-0000:00:14.0-usb-0:5:1.0"}));
}

TEST(GstDeviceIdentity, SoundAndVideoOfOneUSBDeviceBelongTogether) {
  using P = GstDeviceIdentity::Properties;
  const P video{{"device.bus_path", "pci-0000:00:14.0-usb-0:2:1.0"}};
  EXPECT_TRUE(GstDeviceIdentity::sameHardware(video, P{{"device.bus_path", "pci-0000:00:14.0-usb-0:2:1.3"}}));
  EXPECT_FALSE(GstDeviceIdentity::sameHardware(video, P{{"device.bus_path", "pci-0000:00:14.0-usb-0:3:1.3"}}));
  EXPECT_FALSE(GstDeviceIdentity::sameHardware(P{}, P{}));
  EXPECT_TRUE(GstDeviceIdentity::sameHardware(P{{"device.serial", "X"}}, P{{"device.serial", "X"}}));
}

}  // namespace
}  // namespace vantel
