// Recording the phone's stream as it arrives: parts per orientation, the sound, a start in the
// middle of the stream, a full disk, and a recording killed with its program, each read back
// the way a player reads it.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "capture/usb/usb_recording.hpp"
#include "tests/fixtures/h264/h264_streams.hpp"
#include "tests/fixtures/h264/movie_probe.hpp"

extern char** environ;

namespace vantel {
namespace {

namespace fs = std::filesystem;

class UsbRecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(testing::TempDir()) / ("vantel-recording-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Part n goes to "take-n.mp4" in the folder.
  MovieRecording into(std::promise<MovieRecordingEnd>& ended) {
    return {[this](int part) -> std::variant<std::string, int> {
              return (folder / ("take-" + std::to_string(part) + ".mp4")).string();
            },
            [&ended](const MovieRecordingEnd& end) { ended.set_value(end); }};
  }
  static void feed(UsbRecording& recording, const H264Streams::Encoded& stream, bool withSound = false) {
    recording.videoFormat(stream.format());
    const std::vector<std::uint8_t> tone(48000 / 50 * 4, 0x10);  // 20 ms of 48 kHz stereo
    for (const auto& unit : stream.accessUnits) {
      recording.videoSample(unit);
      if (withSound) recording.audioSample(tone, 48000, 2);
    }
  }

  fs::path folder;
};

TEST_F(UsbRecordingTest, aTurnGoesOnInTheNextPartAndEveryPartPlaysWithItsSound) {
  const auto portrait = H264Streams::encode(96, 160, 24, 20, 20);
  const auto landscape = H264Streams::encode(160, 96, 12, 230, 230);
  ASSERT_FALSE(portrait.accessUnits.empty()) << "x264enc is missing";
  std::promise<MovieRecordingEnd> ended;
  {
    UsbRecording recording;
    // The sound is known before the recording starts, as it is while the phone streams.
    recording.videoFormat(portrait.format());
    recording.audioSample(std::vector<std::uint8_t>(3840, 0), 48000, 2);
    ASSERT_TRUE(recording.start(into(ended)));
    std::promise<MovieRecordingEnd> second;
    EXPECT_FALSE(recording.start(into(second))) << "one recording at a time";
    feed(recording, portrait, true);
    feed(recording, landscape, true);
    recording.streamEnded("L'iPhone a été débranché.");
  }
  const MovieRecordingEnd end = ended.get_future().get();
  EXPECT_EQ(end.interruption, "L'iPhone a été débranché.");
  EXPECT_EQ(end.systemError, 0);
  EXPECT_EQ(end.failure, "");
  ASSERT_EQ(end.files.size(), 2u);
  struct Expected {
    int width, height, pictures;
    double brightness;
  };
  const Expected expected[] = {{96, 160, 24, 20}, {160, 96, 12, 230}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto report = MovieProbe::probe(end.files[i]);
    ASSERT_TRUE(report.playable) << end.files[i] << ": " << report.error;
    EXPECT_EQ(report.width, expected[i].width) << i;
    EXPECT_EQ(report.height, expected[i].height) << i;
    EXPECT_EQ(report.pictures, expected[i].pictures) << i;
    EXPECT_TRUE(report.hasSound) << i;
    EXPECT_NEAR(report.meanOfLast(), expected[i].brightness, 25) << i;  // full range read as video range
  }
}

// Started in the middle of the stream, the file begins with the pictures since the last key
// frame, so that its first picture decodes and nothing waits for the phone's next key frame.
TEST_F(UsbRecordingTest, aRecordingStartedMidStreamBeginsWithAPictureThatDecodes) {
  const auto stream = H264Streams::encode(64, 64, 30, 40, 200);
  ASSERT_FALSE(stream.accessUnits.empty()) << "x264enc is missing";
  std::promise<MovieRecordingEnd> ended;
  {
    UsbRecording recording;
    recording.videoFormat(stream.format());
    for (int i = 0; i < 20; ++i) recording.videoSample(stream.accessUnits[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(recording.start(into(ended)));
    for (std::size_t i = 20; i < stream.accessUnits.size(); ++i) recording.videoSample(stream.accessUnits[i]);
    recording.stop();
  }
  const auto end = ended.get_future().get();
  ASSERT_EQ(end.files.size(), 1u);
  EXPECT_EQ(end.interruption, std::nullopt);
  const auto report = MovieProbe::probe(end.files[0]);
  ASSERT_TRUE(report.playable) << report.error;
  EXPECT_EQ(report.pictures, 30);
}

// A grabber's raw pictures are encoded, not stored raw; a picture of another size begins the
// next part, as a turn does.
TEST_F(UsbRecordingTest, aGrabbersPicturesAreEncodedPartByPart) {
  const auto picture = [](std::int32_t width, std::int32_t height, std::uint8_t luma) {
    const auto area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return Frame::i420(width, height, FramePlane{width, std::vector<std::uint8_t>(area, luma)},
                       FramePlane{width / 2, std::vector<std::uint8_t>(area / 4, 128)},
                       FramePlane{width / 2, std::vector<std::uint8_t>(area / 4, 128)});
  };
  std::promise<MovieRecordingEnd> ended;
  {
    UsbRecording recording;
    ASSERT_TRUE(recording.start(into(ended)));
    const auto dark = picture(320, 240, 40);
    const auto light = picture(240, 320, 220);
    for (int i = 0; i < 20; ++i) {
      recording.videoFrame(dark);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 10; ++i) {
      recording.videoFrame(light);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    recording.stop();
  }
  const auto end = ended.get_future().get();
  ASSERT_EQ(end.files.size(), 2u) << end.failure;
  struct Expected {
    int width, height, pictures;
    double brightness;
  };
  const Expected expected[] = {{320, 240, 20, 40}, {240, 320, 10, 220}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto report = MovieProbe::probe(end.files[i]);
    ASSERT_TRUE(report.playable) << report.error;
    EXPECT_EQ(report.width, expected[i].width);
    EXPECT_EQ(report.height, expected[i].height);
    EXPECT_EQ(report.pictures, expected[i].pictures);
    EXPECT_EQ(report.videoCodec.rfind("H.264", 0), 0u) << report.videoCodec;
    EXPECT_NEAR(report.meanOfLast(), expected[i].brightness, 25);
    // Twenty raw pictures of 320 x 240 take 2.3 MB; encoded, a few kilobytes.
    EXPECT_LT(fs::file_size(end.files[i]), 200'000u);
  }
}

// A disk that fills up stops the recording with the system's reason, not a silent success.
// /dev/full fails every write with ENOSPC; a link to it stands for the new file.
TEST_F(UsbRecordingTest, aFullDiskEndsTheRecordingWithTheReason) {
  const auto stream = H264Streams::encode(320, 240, 60, 0, 255);
  ASSERT_FALSE(stream.accessUnits.empty()) << "x264enc is missing";
  const fs::path full = folder / "full.mp4";
  fs::create_symlink("/dev/full", full);
  std::promise<MovieRecordingEnd> ended;
  {
    UsbRecording recording;
    recording.videoFormat(stream.format());
    ASSERT_TRUE(recording.start({[&](int) -> std::variant<std::string, int> { return full.string(); },
                                 [&](const MovieRecordingEnd& end) { ended.set_value(end); }}));
    for (const auto& unit : stream.accessUnits) recording.videoSample(unit);
    recording.stop();
  }
  const auto end = ended.get_future().get();
  EXPECT_EQ(end.systemError, ENOSPC);
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// A recording whose program is killed outright still plays up to its last whole second. The
// test runs itself again as the recording program: it records two and a half seconds of
// pictures in real time and kills itself.
TEST_F(UsbRecordingTest, aRecordingKilledWithItsProgramStillPlays) {
  if (const char* into = std::getenv("VANTEL_RECORDING_CHILD")) {
    const auto stream = H264Streams::encode(96, 96, 75, 250, 250);
    UsbRecording recording;
    recording.videoFormat(stream.format());
    recording.start({[into](int) -> std::variant<std::string, int> { return std::string(into); }, {}});
    for (const auto& unit : stream.accessUnits) {
      recording.videoSample(unit);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));  // the phone's pace, for the file's times
    }
    ::raise(SIGKILL);
  }
  const std::string path = (folder / "killed.mp4").string();
  const std::string filter = "--gtest_filter=UsbRecordingTest.aRecordingKilledWithItsProgramStillPlays";
  const std::string variable = "VANTEL_RECORDING_CHILD=" + path;
  std::vector<char*> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environment.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the recording program was not killed";
  const auto report = MovieProbe::probe(path);
  ASSERT_TRUE(report.playable) << report.error;
  EXPECT_EQ(report.width, 96);
  // Whole fragments of a second each: at least the first two of the two and a half seconds.
  EXPECT_GE(report.pictures, 45);
  EXPECT_GE(report.lastPictureTime, 1.4);
  EXPECT_GT(report.meanOfLast(), 200);
}

}  // namespace
}  // namespace vantel
