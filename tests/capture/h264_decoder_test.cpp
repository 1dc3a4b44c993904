#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <gst/app/gstappsink.h>

#include <cstdio>

#include "capture/usb/h264_color.hpp"
#include "capture/usb/h264_decoder.hpp"
#include "capture/usb/mp4_recorder.hpp"
#include "core/image/frame_renderer.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/h264/h264_streams.hpp"

namespace vantel {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A minimal valid avcC: version 1, 4-byte lengths, one SPS of 4 bytes, one PPS of 2 bytes.
const std::vector<std::uint8_t> minimalAvcC =
    bytes({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 2, 0x68, 0xEE});

TEST(H264StreamTest, RefusesWhatCannotBeDecodedWithAClearSentence) {
  auto with = [](auto change) {
    H264Format format{H264Stream::avc1, 1126, 2436, minimalAvcC};
    change(format);
    return format;
  };
  const std::string unreadable = "L'iPhone a décrit sa vidéo d'une façon illisible.";
  struct Case {
    const char* what;
    H264Format format;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"avc1", with([](auto&) {}), std::nullopt},
      {"HEVC", with([](auto& f) { f.codec = 0x68766331; }),
       "L'iPhone envoie sa vidéo au format « hvc1 », que Vantel ne sait pas lire : seul le H.264 (avc1) est pris "
       "en charge."},
      {"unprintable codec", with([](auto& f) { f.codec = 0x00766331; }),
       "L'iPhone envoie sa vidéo au format « ?vc1 », que Vantel ne sait pas lire : seul le H.264 (avc1) est pris "
       "en charge."},
      {"no width", with([](auto& f) { f.width = 0; }), unreadable},
      {"negative height", with([](auto& f) { f.height = -2436; }), unreadable},
      {"absurd size", with([](auto& f) { f.width = 100000; }), unreadable},
      {"empty avcC", with([](auto& f) { f.avcC.clear(); }), unreadable},
      {"version 0", with([](auto& f) { f.avcC[0] = 0; }), unreadable},
      {"3-byte lengths", with([](auto& f) { f.avcC[4] = 0xFE; }), unreadable},
      {"no SPS", with([](auto& f) { f.avcC[5] = 0xE0; }), unreadable},
      {"SPS runs past the end", with([](auto& f) { f.avcC[7] = 40; }), unreadable},
      {"no PPS", with([](auto& f) { f.avcC.resize(12); f.avcC.push_back(0); }), unreadable},
      {"PPS cut short", with([](auto& f) { f.avcC.pop_back(); }), unreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(H264Stream::refusal(c.format), c.refusal) << c.what;
}

TEST(H264StreamTest, AccessUnitsMustBeWholeLengthPrefixedUnits) {
  struct Case {
    std::vector<std::uint8_t> unit;
    int lengthSize;
    bool wellFormed;
  };
  const Case cases[] = {
      {bytes({0, 0, 0, 2, 0x65, 0x88}), 4, true},
      {bytes({0, 0, 0, 1, 0x09, 0, 0, 0, 2, 0x65, 0x88}), 4, true},
      {bytes({0, 2, 0x65, 0x88}), 2, true},
      {bytes({2, 0x65, 0x88}), 1, true},
      {bytes({}), 4, false},
      {bytes({0, 0, 0, 3, 0x65, 0x88}), 4, false},     // runs past the end
      {bytes({0, 0, 0, 1, 0x65, 0x88}), 4, false},     // a stray byte after the last unit
      {bytes({0, 0, 0, 0, 0, 0, 0, 1, 0x65}), 4, false},  // an empty unit
      {bytes({0, 0, 0}), 4, false},                    // a prefix cut short
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x65}), 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H264Stream::isWellFormed(c.unit, c.lengthSize), c.wellFormed) << ::testing::PrintToString(c.unit);
  }
  EXPECT_EQ(H264Stream::lengthSize(minimalAvcC), 4);
}

class H264DecoderTest : public ::testing::Test {
 protected:
  std::unique_ptr<H264Decoder> make() {
    auto made = H264Decoder::create(
        [this](SampleBuffer sample) {
          std::lock_guard lock(mutex);
          samples.push_back(std::move(sample));
        },
        {.allowHardware = false});
    if (auto* error = std::get_if<std::string>(&made)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<H264Decoder>>(made));
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return samples.size();
  }
  SampleBuffer at(std::size_t i) {
    std::lock_guard lock(mutex);
    return samples.at(i);
  }

  std::mutex mutex;
  std::vector<SampleBuffer> samples;
};

// The phone's 1126-pixel width gives rows of 1128 bytes: the frame must be read by its
// rows, not its width, or the right half's edge slides down the picture.
TEST_F(H264DecoderTest, DecodesThePhonesOddWidthWithPaddedRowsAndFullRange) {
  const auto stream = H264Streams::encode(1126, 64, 3, 0, 255);
  ASSERT_EQ(stream.accessUnits.size(), 3u);
  auto decoder = make();
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->decoderName(), "avdec_h264");
  ASSERT_EQ(decoder->setFormat(stream.format()), std::nullopt);
  for (const auto& unit : stream.accessUnits) EXPECT_TRUE(decoder->decode(unit));
  ASSERT_TRUE(eventually([&] { return count() == 3; }));

  const auto sample = at(2);
  ASSERT_TRUE(sample.imageBuffer);
  const Frame& frame = *sample.imageBuffer;
  EXPECT_EQ(sample.dimensions, (VideoDimensions{1126, 64}));
  EXPECT_EQ(frame.width(), 1126);
  EXPECT_EQ(frame.plane(0).bytesPerRow, 1128);
  EXPECT_EQ(frame.color(), (FrameColor{ColorRange::full, ColorMatrix::bt709}));
  const RGBImage rgb = FrameRenderer::rgb(frame);
  for (std::int32_t y : {0, 31, 63}) {
    for (std::int32_t x : {4, 500, 620, 1121}) {
      const auto* pixel = &rgb.pixels[(static_cast<std::size_t>(y) * 1126 + static_cast<std::size_t>(x)) * 3];
      const int expected = x < 563 ? 0 : 255;
      EXPECT_NEAR(pixel[0], expected, 6) << x << "," << y;
      EXPECT_NEAR(pixel[1], expected, 6) << x << "," << y;
    }
  }
  EXPECT_TRUE(sample.sourceTime.has_value());
}

// A stream that states video range keeps it: full range is only for streams that say nothing.
TEST_F(H264DecoderTest, FramesCarryTheRangeTheStreamStates) {
  const auto stream = H264Streams::encode(64, 64, 1, 16, 235, false);
  auto decoder = make();
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->setFormat(stream.format()), std::nullopt);
  decoder->decode(stream.accessUnits[0]);
  ASSERT_TRUE(eventually([&] { return count() == 1; }));
  ASSERT_TRUE(at(0).imageBuffer);
  EXPECT_EQ(at(0).imageBuffer->color(), (FrameColor{ColorRange::video, ColorMatrix::bt709}));
}

// A picture goes out before the next comes in: no frame waits in a decoder thread.
TEST_F(H264DecoderTest, EachPictureLeavesBeforeTheNextArrives) {
  const auto stream = H264Streams::encode(320, 640, 8, 40, 200);
  auto decoder = make();
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->setFormat(stream.format()), std::nullopt);
  for (std::size_t i = 0; i < stream.accessUnits.size(); ++i) {
    ASSERT_TRUE(decoder->decode(stream.accessUnits[i]));
    ASSERT_TRUE(eventually([&] { return count() == i + 1; }, std::chrono::seconds(5))) << "picture " << i;
  }
}

// The phone turns: a new format with a new avcC, the same pipeline, every picture decoded
// in order at its own size.
TEST_F(H264DecoderTest, ANewFormatReconfiguresWithoutLosingAPicture) {
  const auto portrait = H264Streams::encode(96, 160, 5, 0, 255);
  const auto landscape = H264Streams::encode(160, 96, 5, 255, 0);
  auto decoder = make();
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->setFormat(portrait.format()), std::nullopt);
  for (const auto& unit : portrait.accessUnits) decoder->decode(unit);
  ASSERT_EQ(decoder->setFormat(landscape.format()), std::nullopt);
  for (const auto& unit : landscape.accessUnits) decoder->decode(unit);
  ASSERT_TRUE(eventually([&] { return count() == 10; }));
  for (std::size_t i = 0; i < 10; ++i) {
    const auto expected = i < 5 ? VideoDimensions{96, 160} : VideoDimensions{160, 96};
    EXPECT_EQ(at(i).dimensions, expected) << i;
    ASSERT_TRUE(at(i).imageBuffer) << i;
  }
  EXPECT_EQ(decoder->failure(), std::nullopt);
}

// A picture that cannot be decoded (malformed here, or lost on the way) would leave every
// later picture drawn over one the decoder never had: none is decoded until the next key
// frame, and the last good picture is what stays.
TEST_F(H264DecoderTest, NothingDecodesWithoutAFormatAndALostPictureWaitsForTheNextKeyFrame) {
  const auto stream = H264Streams::encode(64, 64, 3, 0, 255);
  auto decoder = make();
  ASSERT_TRUE(decoder);
  EXPECT_FALSE(decoder->decode(stream.accessUnits[0]));
  H264Format hevc = stream.format();
  hevc.codec = 0x68766331;
  EXPECT_NE(decoder->setFormat(hevc), std::nullopt);
  EXPECT_EQ(decoder->format(), std::nullopt);
  EXPECT_FALSE(decoder->decode(stream.accessUnits[0]));

  const auto& key = stream.accessUnits[0];
  ASSERT_EQ(decoder->setFormat(stream.format()), std::nullopt);
  EXPECT_TRUE(decoder->decode(key));
  EXPECT_FALSE(decoder->decode(bytes({0, 0, 0, 9, 0x65})));
  EXPECT_FALSE(decoder->decode(stream.accessUnits[1]));
  EXPECT_FALSE(decoder->decode(stream.accessUnits[2]));
  ASSERT_TRUE(eventually([&] { return count() == 1; }));
  auto stats = decoder->stats();
  stats.mostQueued = 0;  // how many waited at once follows the decoder's pace
  EXPECT_EQ(stats, (H264Decoder::Stats{.received = 4, .decoded = 1, .skipped = 2, .losses = 1, .waitingForKeyFrame = true}));

  EXPECT_TRUE(decoder->decode(key)) << "a key frame needs no other picture";
  EXPECT_TRUE(decoder->decode(stream.accessUnits[1]));
  ASSERT_TRUE(eventually([&] { return count() == 3; }));
  EXPECT_FALSE(decoder->stats().waitingForKeyFrame);

  // Lost before it came here: the same wait.
  decoder->pictureLost();
  EXPECT_FALSE(decoder->decode(stream.accessUnits[2]));
  stats = decoder->stats();
  EXPECT_EQ(stats.losses, 2u);
  EXPECT_EQ(stats.skipped, 3u);
  EXPECT_EQ(decoder->failure(), std::nullopt);
}

// The decoder held up (here by the frames' consumer): pictures wait, up to the limit. Past it
// the decoder says it fell behind and takes nothing more until a key frame, rather than
// queueing seconds of pictures; what waited is still decoded, in order.
TEST_F(H264DecoderTest, DecodingThatFallsBehindForGoodWaitsForAKeyFrameInsteadOfQueueing) {
  const auto stream = H264Streams::encode(64, 64, 6, 0, 255);
  std::mutex gate;
  std::condition_variable opened;
  bool entered = false, open = false;
  std::vector<SampleBuffer> decoded;
  auto made = H264Decoder::create(
      [&](SampleBuffer sample) {
        std::unique_lock lock(gate);
        decoded.push_back(std::move(sample));
        entered = true;
        opened.notify_all();
        opened.wait(lock, [&] { return open; });
      },
      {.allowHardware = false, .queueLimit = 3});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<H264Decoder>>(made));
  auto& decoder = *std::get<std::unique_ptr<H264Decoder>>(made);
  ASSERT_EQ(decoder.setFormat(stream.format()), std::nullopt);
  ASSERT_TRUE(decoder.decode(stream.accessUnits[0]));
  {
    std::unique_lock lock(gate);
    ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
  }
  const bool expected[] = {true, true, true, false, false};  // three wait, then the limit
  for (std::size_t i = 1; i < stream.accessUnits.size(); ++i) {
    EXPECT_EQ(decoder.decode(stream.accessUnits[i]), expected[i - 1]) << "picture " << i;
  }
  auto stats = decoder.stats();
  EXPECT_EQ(stats.fellBehind, 1u);
  EXPECT_EQ(stats.skipped, 2u);
  EXPECT_EQ(stats.mostQueued, 3u);
  EXPECT_TRUE(stats.waitingForKeyFrame);
  {
    std::lock_guard lock(gate);
    open = true;
    opened.notify_all();
  }
  const auto decodedCount = [&] {
    std::lock_guard lock(gate);
    return decoded.size();
  };
  ASSERT_TRUE(eventually([&] { return decodedCount() == 4; }));
  EXPECT_TRUE(decoder.decode(stream.accessUnits[0])) << "the queue is empty and a key frame came";
  EXPECT_TRUE(eventually([&] { return decodedCount() == 5; }));
  EXPECT_FALSE(decoder.stats().waitingForKeyFrame);
}

TEST(H264DecoderChoiceTest, TheBestHardwareDecoderFirstThenSoftware) {
  struct Case {
    const char* name;
    std::vector<H264Decoder::Candidate> hardware;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"none", {}, {"avdec_h264"}},
      {"by rank", {{"nvh264dec", 256}, {"vah264dec", 258}, {"v4l2h264dec", 64}},
       {"vah264dec", "nvh264dec", "v4l2h264dec", "avdec_h264"}},
      {"equal ranks by name", {{"vaapih264dec", 256}, {"msdkh264dec", 256}}, {"msdkh264dec", "vaapih264dec", "avdec_h264"}},
      {"unranked left out", {{"vah264dec", 0}, {"nvh264dec", 256}}, {"nvh264dec", "avdec_h264"}},
      {"listed twice, software listed", {{"vah264dec", 258}, {"vah264dec", 258}, {"avdec_h264", 300}},
       {"vah264dec", "avdec_h264"}},
  };
  for (const auto& c : cases) EXPECT_EQ(H264Decoder::decoderOrder(c.hardware), c.order) << c.name;
}

TEST(H264DecoderChoiceTest, SliceThreadsFollowThePicturesSlices) {
  struct Case {
    int slices, cores, threads;
  };
  // A phone's one slice decodes on one thread: frame threads would hold its newest picture.
  const Case cases[] = {{1, 8, 1}, {0, 8, 1}, {4, 8, 4}, {16, 8, 8}, {4, 2, 2}, {4, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(H264Decoder::sliceThreadsFor(c.slices, c.cores), c.threads) << c.slices << " slices, " << c.cores << " cores";
  }
}

TEST(H264StreamTest, ThePicturesOfAnAccessUnit) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> unit;
    int slices;
    bool keyFrame;
  };
  const Case cases[] = {
      {"one IDR slice", bytes({0, 0, 0, 2, 0x65, 0x88}), 1, true},
      {"one P slice", bytes({0, 0, 0, 2, 0x41, 0x9A}), 1, false},
      {"delimiter, SEI, four IDR slices",
       bytes({0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 1, 0x06, 0, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x65, 0, 0, 0, 1,
              0x65}),
       4, true},
      {"parameter sets only", bytes({0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68}), 0, false},
  };
  for (const auto& c : cases) {
    const auto pictures = H264Stream::picturesOf(c.unit, 4);
    EXPECT_EQ(pictures.slices, c.slices) << c.name;
    EXPECT_EQ(pictures.keyFrame, c.keyFrame) << c.name;
  }
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

TEST(H264OnePictureTest, AKeyFrameDecodesOnItsOwnAndAnotherPictureSaysWhyNot) {
  const auto stream = H264Streams::encode(1126, 96, 3, 0, 255);
  auto decoded = H264Decoder::decodeOne(stream.format(), stream.accessUnits[0]);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const Frame>>(decoded)) << std::get<std::string>(decoded);
  const auto& frame = *std::get<std::shared_ptr<const Frame>>(decoded);
  EXPECT_EQ(frame.width(), 1126);
  EXPECT_EQ(frame.height(), 96);

  auto predicted = H264Decoder::decodeOne(stream.format(), stream.accessUnits[2], 2.0);
  ASSERT_TRUE(std::holds_alternative<std::string>(predicted));
  EXPECT_EQ(std::get<std::string>(predicted), "l'échantillon ne donne aucune image (il faut une image clé)");

  H264Format hevc = stream.format();
  hevc.codec = 0x68766331;
  EXPECT_TRUE(std::holds_alternative<std::string>(H264Decoder::decodeOne(hevc, stream.accessUnits[0])));
}

// Reads an MP4 back through GStreamer's demuxer: the number of pictures and their size.
std::pair<int, VideoDimensions> readBack(const std::string& path) {
  const std::string description = "filesrc location=" + path + " ! qtdemux ! appsink name=sink sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  int count = 0;
  VideoDimensions size;
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(s, "width", &size.width);
    gst_structure_get_int(s, "height", &size.height);
    ++count;
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return {count, size};
}

TEST(Mp4RecorderTest, WritesThePicturesAsTheyCameAndStopsWhenThePhoneTurns) {
  const auto portrait = H264Streams::encode(96, 160, 10, 0, 255);
  const auto landscape = H264Streams::encode(160, 96, 2, 0, 255);
  const std::string path = ::testing::TempDir() + "vantel-record-test.mp4";
  auto made = Mp4Recorder::create(path);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Mp4Recorder>>(made)) << std::get<std::string>(made);
  auto& recorder = *std::get<std::unique_ptr<Mp4Recorder>>(made);
  EXPECT_FALSE(recorder.write(portrait.accessUnits[0]));  // no format yet
  ASSERT_EQ(recorder.setFormat(portrait.format()), std::nullopt);
  std::int64_t time = 0;
  for (const auto& unit : portrait.accessUnits) EXPECT_TRUE(recorder.write(unit, time += 16'666'667));
  EXPECT_EQ(recorder.setFormat(landscape.format()),
            "l'iPhone a tourné : l'enregistrement s'arrête à sa première orientation");
  EXPECT_FALSE(recorder.write(landscape.accessUnits[0]));
  EXPECT_EQ(recorder.picturesWritten(), 10);
  EXPECT_EQ(recorder.finish(), std::nullopt);

  const auto [count, size] = readBack(path);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(size, (VideoDimensions{96, 160}));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// The colours the stream's own parameter set states, read from its avcC; a stream that
// states nothing is the phone's screen format, full range BT.709.
TEST(H264ColorTest, ReadsTheSignalTypeTheStreamStates) {
  struct Case {
    const char* colorimetry;
    std::optional<FrameColor> stated;
  };
  const Case cases[] = {
      {"1:3:5:1", FrameColor{ColorRange::full, ColorMatrix::bt709}},
      {"2:3:5:1", FrameColor{ColorRange::video, ColorMatrix::bt709}},
      {"1:4:0:0", FrameColor{ColorRange::full, ColorMatrix::bt601}},
      {"2:4:0:0", FrameColor{ColorRange::video, ColorMatrix::bt601}},
  };
  for (const auto& c : cases) {
    const auto stream = H264Streams::encode(64, 64, 1, 0, 255, true, c.colorimetry);
    ASSERT_FALSE(stream.avcC.empty());
    EXPECT_EQ(H264Color::stated(stream.avcC), c.stated) << c.colorimetry;
  }
  // A baseline SPS without VUI, bit by bit: profile 66, level 30, ids and counts, 64 x 64,
  // frame_mbs_only, direct_8x8, no cropping, no VUI, stop bit.
  const std::vector<std::uint8_t> silent = {1,    0x42, 0, 0x1E, 0xFF, 0xE1, 0,    7, 0x67, 0x42,
                                            0,    0x1E, 0xF4, 0x21, 0x32, 1, 0, 2, 0x68, 0xCE};
  EXPECT_EQ(H264Color::stated(silent), std::nullopt);
  // The same with a VUI that states full range and nothing else: the walk reaches it.
  const std::vector<std::uint8_t> full = {1,    0x42, 0,    0x1E, 0xFF, 0xE1, 0, 9, 0x67, 0x42, 0,    0x1E,
                                          0xF4, 0x21, 0x34, 0xD8, 0x08, 1,    0, 2, 0x68, 0xCE};
  EXPECT_EQ(H264Color::stated(full), (FrameColor{ColorRange::full, ColorMatrix::bt709}));
  EXPECT_EQ(H264Color::forStream(silent), (FrameColor{ColorRange::full, ColorMatrix::bt709}));
  EXPECT_EQ(H264Color::forStream(std::vector<std::uint8_t>{}), (FrameColor{ColorRange::full, ColorMatrix::bt709}));
  EXPECT_EQ(H264Color::stated(std::vector<std::uint8_t>{1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F}),
            std::nullopt);  // cut short
}

}  // namespace
}  // namespace vantel
