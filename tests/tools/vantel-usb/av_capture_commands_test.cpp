#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <thread>

#include "capture/usb/memory_usb_transport.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/usbav/av_codec.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/h264/h264_streams.hpp"
#include "tests/fixtures/usb_phone/scripted_phone.hpp"
#include "tests/tools/vantel-usb/tool_run.hpp"
#include "tools/vantel-usb/av_capture_commands.hpp"

namespace vantel {
namespace {

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// A CVRP and FEEDs written with the stream codec, as the phone would send them.
class AvFrameCommandTest : public ::testing::Test {
 protected:
  AvFrameCommandTest() { std::filesystem::create_directories(dir); }
  ~AvFrameCommandTest() override { std::filesystem::remove_all(dir); }

  std::string write(const char* name, const AvBytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  std::string cvrp(const H264Streams::Encoded& stream) {
    AvDictionary payload;
    payload.add(std::string("FormatDescription"),
                AvValue{FormatDescription::h264(static_cast<std::uint32_t>(stream.width),
                                                static_cast<std::uint32_t>(stream.height), stream.avcC)});
    return write("cvrp.bin", AvCodec::serialize(AvCvrp{{avEmptyClockRef, 2}, 0x1234, payload, {}}));
  }
  std::string feed(const char* name, const AvBytes& picture) {
    SampleBuffer sample;
    sample.data = picture;
    return write(name, AvCodec::serialize(AvFeed{0x5678, sample, {}}));
  }

  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantel-av-frame-" + std::to_string(::getpid()));
};

TEST_F(AvFrameCommandTest, DecodesACapturedKeyFrameToAPictureOfItsSize) {
  const auto stream = H264Streams::encode(1126, 96, 3, 0, 255);
  const auto png = (dir / "out.png").string();
  const auto run = runVantelUsb({"av-frame", "--format", cvrp(stream), "--sample", feed("feed.bin", stream.accessUnits[0]),
                              "-o", png});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, png + " : 1126 x 96\n");
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian(bytes, 16), 1126u);
  EXPECT_EQ(bigEndian(bytes, 20), 96u);
}

TEST_F(AvFrameCommandTest, SaysWhyWhenItCannot) {
  const auto stream = H264Streams::encode(64, 64, 3, 0, 255);
  const auto format = cvrp(stream);
  const auto png = (dir / "out.png").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a picture that needs the ones before it",
       {"av-frame", "--format", format, "--sample", feed("p.bin", stream.accessUnits[2]), "-o", png},
       1,
       "Décodage impossible : l'échantillon ne donne aucune image (il faut une image clé).\n"},
      {"a FEED given as the format",
       {"av-frame", "--format", feed("f.bin", stream.accessUnits[0]), "--sample", feed("g.bin", stream.accessUnits[0]),
        "-o", png},
       1,
       (dir / "f.bin").string() + " : aucune description de format vidéo dans ce fichier.\n"},
      {"an empty-media marker", {"av-frame", "--format", format, "--sample", feed("e.bin", {}), "-o", png}, 1,
       (dir / "e.bin").string() + " : cet échantillon est vide (marqueur sans image).\n"},
      {"no output", {"av-frame", "--format", format, "--sample", format}, 2,
       "Usage : vantel-usb av-frame --format FICHIER_CVRP --sample FICHIER_FEED -o IMAGE.png\n"},
  };
  for (const auto& c : cases) {
    const auto run = runVantelUsb(c.args);
    EXPECT_EQ(run.status, c.status) << c.what;
    // The log may speak first; the user's sentence ends the output.
    EXPECT_TRUE(run.err.ends_with(c.err)) << c.what << ": " << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}

// This machine has no phone: the recorder says so and writes nothing.
TEST(AvRecordCommandTest, WithoutAPhoneSaysSoAndWritesNothing) {
  const auto path = std::filesystem::temp_directory_path() / "vantel-av-record-none.mp4";
  const auto run = runVantelUsb({"av-record", "--seconds", "2", path.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Aucun iPhone branché en USB"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(runVantelUsb({"av-record", "--seconds", "-1", path.string()}).status, 2);
  EXPECT_EQ(runVantelUsb({"av-record", path.string()}).status, 2);
}

// The pictures in an MP4, counted by GStreamer's demuxer.
int picturesIn(const std::string& path) {
  gst_init(nullptr, nullptr);
  const std::string description = "filesrc location=" + path + " ! qtdemux ! appsink name=sink sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  int count = 0;
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    ++count;
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return count;
}

// The recorder end to end on the in-memory bus: it switches the phone, records what it
// streams for the time asked, and switches it back.
TEST(AvRecordCommandTest, RecordsWhatThePhoneStreamsAndSwitchesItBack) {
  ThreadQueue bus("vtl.test.bus");
  ThreadQueue phoneQueue("vtl.test.phone");
  auto transport = MemoryUsbTransport::create(bus);
  auto end = transport->plug();
  ScriptedPhone phone(end, phoneQueue);
  const auto stream = H264Streams::encode(96, 160, 10, 0, 255);
  const auto path = (std::filesystem::temp_directory_path() / ("vantel-av-record-" + std::to_string(::getpid()) + ".mp4")).string();

  int status = -1;
  std::thread recording([&] {
    const std::vector<std::string_view> args = {"--seconds", "1.5", path};
    status = AvCaptureCommands::record(args, [&]() -> std::variant<std::shared_ptr<UsbTransport>, std::string> {
      return std::shared_ptr<UsbTransport>(transport);
    });
  });
  ASSERT_TRUE(eventually([&] { return end->isOpen(); }));
  EXPECT_TRUE(end->inStreamMode());
  phone.ping();
  ASSERT_TRUE(eventually([&] { return phone.count("ping") == 1; }));
  phone.handshake(stream.width, stream.height, stream.avcC, false);
  ASSERT_TRUE(eventually([&] { return phone.count("rply") == 2; }));
  for (const auto& unit : stream.accessUnits) phone.feed(unit);
  recording.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(picturesIn(path), 10);
  EXPECT_FALSE(end->isOpen());
  EXPECT_FALSE(end->inStreamMode());
  // Switched with usbmuxd's request (IN form) and back with it, once each: the phone took both.
  EXPECT_EQ(end->controlRequests(), (std::vector<std::array<std::uint8_t, 8>>{{0xC0, 0x52, 0, 0, 2, 0, 1, 0},
                                                                              {0xC0, 0x52, 0, 0, 1, 0, 1, 0}}));
  // The sound is asked for, as phones expect, and left out of the recording.
  EXPECT_EQ(phone.count("hpa1"), 1);
  phone.detach();
  phoneQueue.flush();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vantel
