// The picture over the phone's own USB stream, end to end: the virtual iPhone sits on the
// world's USB bus, the USB capture platform switches it into its audio/video configuration,
// and the session shows what the phone's screen shows, turned when it turns. The phone's side
// and the host's side were written apart, from the same description of the protocol.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <numeric>

#include <unistd.h>

#include "capture/usb/usb_capture_platform.hpp"
#include "core/runtime/thread_queue.hpp"
#include "sim/phone_renderer.hpp"
#include "tests/e2e/e2e_world.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/h264/movie_probe.hpp"

namespace vantel::e2e {
namespace {

class UsbScreenE2E : public testing::Test {
 protected:
  void SetUp() override {
    UsbCapturePlatformOptions options;
    options.executor = &e.loop;
    options.allowHardwareDecoding = false;
    // The host's stream keeps real time while the phone answers on the loop, as fast as this
    // thread pumps it: its time-outs leave room for a busy machine, and the tests that wait
    // for one to expire (no trust, a refused restart) wait that long.
    options.stream.stopTimeout = 0.5;
    options.stream.handshakeTimeout = TestTime::scaledSeconds(3.0);
    options.stream.pingTimeout = TestTime::scaledSeconds(3.0);
    options.stream.idleTimeout = TestTime::scaledSeconds(5.0);
    e.videosDirectory = ::testing::TempDir() + "vantel-e2e-videos-" + std::to_string(::getpid());
    std::filesystem::remove_all(e.videosDirectory);
    e.start(std::make_shared<UsbCapturePlatform>(e.world->usbBus(), options), &sessionQueue);
  }
  void TearDown() override {
    e.model.reset();
    // The capture session stops on its queue, waiting for the phone, which answers on the loop.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    e.settle();
    sessionQueue.post([stopped] { stopped->store(true); });
    EXPECT_TRUE(e.pumpUntil([&] { return stopped->load(); }, 0.05));
  }

  SimulatedPhone& plugIn(PhoneStreamFaults faults = {}) {
    SimulatedPhoneOptions options;
    options.screenPath = ScreenPath::usb;
    options.screen = PhoneScreen{390, 844, 1};
    options.streamFaults = faults;
    return e.plugIn(options, 30);
  }
  bool live() {
    return e.pumpUntil([this] { return e.model->session().get() && e.session().video().get() == VideoState::live(); },
                       1.0 / 30);
  }
  // The mean brightness of the session's latest picture.
  std::optional<double> brightness() {
    const auto grid = e.session().capture()->lumaGrid(32);
    if (!grid) return std::nullopt;
    return std::accumulate(grid->pixels.begin(), grid->pixels.end(), 0.0) / static_cast<double>(grid->pixels.size());
  }

  E2EWorld e;
  ThreadQueue sessionQueue{"vtl.capture.session"};
};

TEST_F(UsbScreenE2E, thePhonesScreenShowsInTheSessionAndFollowsIt) {
  auto& phone = plugIn();
  ASSERT_TRUE(phone.screenStream()) << "x264enc is missing";
  ASSERT_TRUE(live()) << "the USB stream never brought a picture";
  EXPECT_EQ(e.session().deviceID(), phone.captureUniqueID());
  EXPECT_EQ(e.session().videoSize().get(), (CGSize{390, 844}));
  EXPECT_TRUE(phone.usbEnd()->inStreamMode()) << "allowing screen capture devices switched it";

  // The home screen's wallpaper is dark; an app's screen is light.
  ASSERT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() < 110; }, 1.0 / 30));
  phone.model().tap(VirtualPhone::Layout::of(phone.model().pictureSize()).icon(1).origin);
  EXPECT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() > 180; }, 1.0 / 30))
      << "the app's screen reached the session through H.264";

  e.world->rotate(phone, PhonePosture::landscapeLeft);
  EXPECT_TRUE(e.pumpUntil([this] { return e.session().videoSize().get() == CGSize{844, 390}; }, 1.0 / 30))
      << "the turned phone's new format reached the session";

  e.world->unplug(phone);
  EXPECT_TRUE(e.pumpUntil([this] { return e.model->session().get() == nullptr; }, 0.1)) << "unplugging ends the session";
}

// A recording started from the window follows the phone through a turn into a second file and
// ends, whole, when the phone is unplugged. Each file is read back as a player reads it: the
// size of its orientation, its pictures all decodable over the time they were recorded, its last
// picture the phone's screen as the session showed it.
TEST_F(UsbScreenE2E, aRecordingFollowsATurnIntoItsNextFileAndSurvivesTheUnplug) {
  namespace fs = std::filesystem;
  auto& phone = plugIn();
  ASSERT_TRUE(phone.screenStream()) << "x264enc is missing";
  ASSERT_TRUE(live());
  const auto recordFor = [this](double seconds) {
    const auto until = e.loop.now() + toDuration(seconds);
    e.pumpUntil([&] { return e.loop.now() >= until; }, 1.0 / 30);
  };

  const int feedsBefore = phone.screenStream()->stats().feeds;
  e.session().toggleRecording();
  e.settle();
  ASSERT_TRUE(e.session().recordingSince().get().has_value()) << "the recording runs";
  const auto started = std::chrono::steady_clock::now();
  recordFor(1);
  phone.model().tap(VirtualPhone::Layout::of(phone.model().pictureSize()).icon(1).origin);
  ASSERT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() > 180; }, 1.0 / 30));
  recordFor(1);
  const double portraitLast = *brightness();
  e.world->rotate(phone, PhonePosture::landscapeLeft);
  ASSERT_TRUE(e.pumpUntil([this] { return e.session().videoSize().get() == CGSize{844, 390}; }, 1.0 / 30));
  recordFor(1.5);
  const double landscapeLast = *brightness();
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const int feedsRecorded = phone.screenStream()->stats().feeds - feedsBefore;
  const int feedsInAll = phone.screenStream()->stats().feeds;
  e.world->unplug(phone);
  ASSERT_TRUE(e.pumpUntil([this] { return e.model->session().get() == nullptr; }, 0.1));
  // The capture session stops on its queue and finishes the files as it goes.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  sessionQueue.post([stopped] { stopped->store(true); });
  ASSERT_TRUE(e.pumpUntil([&] { return stopped->load(); }, 0.05));
  e.settle();

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(e.videosDirectory)) files.push_back(entry.path().string());
  // The name without " – partie 2" first.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].ends_with(".mp4") && files[1].ends_with(" \xE2\x80\x93 partie 2.mp4")) << files[1];
  struct Expected {
    int width, height;
    double lastBrightness;
  };
  const Expected expected[] = {{390, 844, portraitLast}, {844, 390, landscapeLast}};
  double duration = 0;
  int pictures = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto report = MovieProbe::probe(files[i]);
    ASSERT_TRUE(report.playable) << files[i] << ": " << report.error;
    EXPECT_EQ(report.width, expected[i].width) << files[i];
    EXPECT_EQ(report.height, expected[i].height) << files[i];
    EXPECT_EQ(report.videoCodec.rfind("H.264", 0), 0u) << report.videoCodec;
    EXPECT_GT(report.pictures, 0) << files[i];
    pictures += report.pictures;
    EXPECT_GT(report.duration, 0) << files[i];
    EXPECT_NEAR(report.meanOfLast(), expected[i].lastBrightness, 20) << files[i];
    EXPECT_GT(fs::file_size(files[i]), 1000u);
    duration += report.lastPictureTime;
  }
  // Every picture the phone sent while recording, after those since the key frame before the
  // start; and the files' times are the times the pictures came.
  EXPECT_GE(pictures, feedsRecorded);
  EXPECT_LE(pictures, feedsInAll);
  EXPECT_LE(duration, recorded + 0.5);
  fs::remove_all(e.videosDirectory);
}

// Apps opened and left again and again replace the whole screen each time; once the phone is
// still, the picture shown is the one it renders, up to coding noise: no band of an old
// screen stays behind.
TEST_F(UsbScreenE2E, afterManyScreenChangesTheStillPictureIsThePhonesOwn) {
  SimulatedPhoneOptions options;
  options.screenPath = ScreenPath::usb;  // the phone's own size, as the stream carries it
  auto& phone = e.plugIn(options, 30);
  ASSERT_TRUE(phone.screenStream()) << "x264enc is missing";
  ASSERT_TRUE(live());
  PhoneRenderer renderer(phone.model().shared_from_this());
  const auto layout = VirtualPhone::Layout::of(phone.model().pictureSize());
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    phone.model().tap(layout.icon(round % 4).origin);
    ASSERT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() > 180; }, 1.0 / 30));
    phone.model().pressHome();
    ASSERT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() < 110; }, 1.0 / 30));
  }
  // The largest mean difference over 32 x 32 blocks between the picture shown and the phone's.
  const auto worstBlock = [&] {
    const auto shown = e.session().capture()->latestFrame();
    const auto own = renderer.render(PixelFormat::nv12);
    // The stream's pictures are coded to even sides: the phone's 1179 columns come as 1180.
    if (!shown || shown->width() - own->width() > 1 || shown->height() - own->height() > 1 ||
        shown->width() < own->width() || shown->height() < own->height()) {
      return 255.0;
    }
    double worst = 0;
    for (int top = 0; top < own->height(); top += 32) {
      for (int left = 0; left < own->width(); left += 32) {
        double sum = 0;
        int count = 0;
        for (int y = top; y < std::min(top + 32, own->height()); ++y) {
          for (int x = left; x < std::min(left + 32, own->width()); ++x, ++count) {
            sum += std::abs(shown->plane(0).row(y)[x] - own->plane(0).row(y)[x]);
          }
        }
        worst = std::max(worst, sum / count);
      }
    }
    return worst;
  };
  EXPECT_TRUE(e.pumpUntil([&] { return worstBlock() < 4; }, 1.0 / 30)) << "worst block differs by " << worstBlock();
}

TEST_F(UsbScreenE2E, aPhoneThatDoesNotTrustThisComputerIsToldToTheUserInWords) {
  plugIn({.trustNotGiven = true});
  EXPECT_TRUE(e.pumpUntil(
      [this] {
        return e.model->session().get() &&
               e.session().video().get() == VideoState::failed("Déverrouillez l'iPhone et touchez « Se fier »");
      },
      0.1));
}

// What a cable and a phone can do to the stream that must not cost the user the picture.
TEST_F(UsbScreenE2E, thePictureSurvivesTheStreamsOddities) {
  struct Case {
    const char* name;
    PhoneStreamFaults faults;
    std::vector<std::size_t> reads;  // the host's reads end at these sizes in turn
    bool zeroLengthReads = false;
  };
  const Case cases[] = {
      {"messages cut anywhere", {}, {1, 7, 4093, 13}, false},
      {"zero-length reads", {}, {}, true},
      {"empty media before each picture", {.emptyMedia = true}, {}, false},
      {"NEEDs ignored", {.ignoreNeeds = true}, {}, false},
      {"negative timestamps", {.negativeTimestamps = true}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedPhoneOptions options;
    options.screenPath = ScreenPath::usb;
    options.screen = PhoneScreen{390, 844, 1};
    options.streamFaults = c.faults;
    auto& phone = e.plugIn(options, 30);
    ASSERT_TRUE(phone.usbEnd());
    phone.usbEnd()->splitReads(c.reads);
    phone.usbEnd()->insertZeroLengthReads(c.zeroLengthReads);
    ASSERT_TRUE(live());
    ASSERT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() < 110; }, 1.0 / 30));
    phone.model().tap(VirtualPhone::Layout::of(phone.model().pictureSize()).icon(3).origin);
    EXPECT_TRUE(e.pumpUntil([this] { return brightness() && *brightness() > 180; }, 1.0 / 30));
    EXPECT_EQ(e.session().video().get(), VideoState::live());
    e.world->unplug(phone);
    ASSERT_TRUE(e.pumpUntil([this] { return e.model->session().get() == nullptr; }, 0.1));
  }
}

// Some phones refuse a second stream in the same plug: the user is told to replug, and after
// the replug the picture comes back.
TEST_F(UsbScreenE2E, aRefusedRestartAsksForAReplugAndTheReplugBringsThePictureBack) {
  auto& phone = plugIn({.refuseRestart = true});
  ASSERT_TRUE(phone.screenStream()) << "x264enc is missing";
  ASSERT_TRUE(live());
  e.model->restartSession();
  EXPECT_TRUE(e.pumpUntil(
      [this] {
        return e.model->session().get() && e.session().video().get().message().find("rebranch") != std::string::npos;
      },
      0.1))
      << "the second stream in the same plug";

  e.world->unplug(phone);
  e.pumpUntil([this] { return e.model->session().get() == nullptr; }, 0.1);
  e.world->plugIn(phone);
  EXPECT_TRUE(live()) << "a replug lets the phone stream again";
}

}  // namespace
}  // namespace vantel::e2e
