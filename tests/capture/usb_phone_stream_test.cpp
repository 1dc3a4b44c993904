#include <gtest/gtest.h>

#include "capture/usb/memory_usb_transport.hpp"
#include "capture/usb/usb_phone_stream.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/usbav/av_codec.hpp"

namespace vantel {

// Failures read as their sentence in a test's output.
void PrintTo(const UsbStreamFailure& failure, std::ostream* out) {
  *out << "kind " << static_cast<int>(failure.kind) << ": " << failure.message;
}

namespace {

// What the host side handed over, in order.
struct RecordingSink final : UsbPhoneStreamSink {
  std::vector<H264Format> formats;
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<std::vector<std::uint8_t>> sounds;
  std::vector<UsbStreamFailure> failures;
  int lost = 0;
  void videoFormat(const H264Format& format) override { formats.push_back(format); }
  void videoSample(std::span<const std::uint8_t> unit) override { pictures.emplace_back(unit.begin(), unit.end()); }
  void audioSample(std::span<const std::uint8_t> lpcm, double, std::uint32_t) override {
    sounds.emplace_back(lpcm.begin(), lpcm.end());
  }
  void videoLost() override { ++lost; }
  void failed(const UsbStreamFailure& failure) override { failures.push_back(failure); }
};

const AvBytes avcC = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 2, 0x68, 0xEE};
const AvBytes picture = {0, 0, 0, 3, 0x65, 0x88, 0x84};

// The phone's side, as little of it as these tests need, written with the codec's own
// message types: what the host wrote is parsed back, and the phone answers by hand.
struct PhoneBench {
  PhoneBench() {
    phone->attach(loop, {[this](std::vector<std::uint8_t> bytes) {
                           auto parsed = AvCodec::parseMessage(bytes);
                           ASSERT_TRUE(parsed.ok()) << parsed.error().text;
                           heard.push_back(std::move(parsed).value());
                         },
                         {}, {}, {}});
    EXPECT_EQ(transport->switchMode(phone->serial(), true), std::nullopt);
    loop.runUntilIdle();
  }

  std::shared_ptr<UsbPhoneStream> make(UsbPhoneStreamOptions options = {}) {
    return UsbPhoneStream::create(transport, phone->serial(), loop, options, sink);
  }
  void say(const AvMessage& message) {
    phone->send(AvCodec::serialize(message));
    loop.runUntilIdle();
  }
  template <class T>
  std::vector<T> heardOf() const {
    std::vector<T> found;
    for (const auto& message : heard) {
      if (const auto* m = std::get_if<T>(&message)) found.push_back(*m);
    }
    return found;
  }
  // The phone's side of a handshake up to its first picture; returns the host's video clock.
  std::uint64_t handshakeAndFeed() {
    say(AvPing{});
    say(AvCwpa{{avEmptyClockRef, 3}, 0x2222, {}});
    AvDictionary payload;
    payload.add(std::string("FormatDescription"), AvValue{FormatDescription::h264(1126, 2436, avcC)});
    say(AvCvrp{{avEmptyClockRef, 7}, 0x1111, payload, {}});
    const auto replies = heardOf<AvReply>();
    EXPECT_FALSE(replies.empty());
    const std::uint64_t hostClock = replies.empty() ? 0 : replies.back().asClockRef().value_or(0);
    SampleBuffer sample;
    sample.data = picture;
    say(AvFeed{hostClock, sample, {}});
    return hostClock;
  }

  ManualLoop loop;
  std::shared_ptr<MemoryUsbTransport> transport = MemoryUsbTransport::create(loop);
  std::shared_ptr<MemoryUsbPhone> phone = transport->plug();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::vector<AvMessage> heard;
};

class UsbPhoneStreamTest : public ::testing::Test, public PhoneBench {};

UsbPhoneStreamOptions options(bool wantAudio, bool restartInSamePlug = false) {
  UsbPhoneStreamOptions made;
  made.wantAudio = wantAudio;
  made.restartInSamePlug = restartInSamePlug;
  return made;
}

TEST_F(UsbPhoneStreamTest, PicturesReachTheSinkWithTheirFormatThroughMessagesCutAnywhere) {
  phone->splitReads({5, 1, 13});
  phone->insertZeroLengthReads(true);
  auto stream = make();
  ASSERT_EQ(stream->start(), std::nullopt);
  loop.runUntilIdle();
  handshakeAndFeed();
  EXPECT_EQ(sink->formats, (std::vector<H264Format>{{H264Stream::avc1, 1126, 2436, avcC}}));
  EXPECT_EQ(sink->pictures, (std::vector<std::vector<std::uint8_t>>{picture}));
  EXPECT_TRUE(sink->failures.empty());
  EXPECT_TRUE(stream->hasStreamed());
  // Without "playAudio" the phone is asked for its sound all the same, which is then dropped.
  EXPECT_EQ(heardOf<AvHpa1>().size(), 1u);
  EXPECT_EQ(heardOf<AvHpd1>().size(), 1u);
  AvEat eat{0x3333, {}, {}};
  eat.sample.data = {1, 2, 3, 4};
  say(eat);
  EXPECT_TRUE(sink->sounds.empty());
  // An unreadable picture is reported lost, and the stream goes on.
  AvBytes unreadable = AvCodec::serialize(AvFeed{0x4444, {}, {}});
  unreadable[20 + 4] = 'x';  // the sample buffer's FourCC
  phone->send(unreadable);
  loop.runUntilIdle();
  EXPECT_EQ(sink->lost, 1);
  EXPECT_TRUE(sink->failures.empty());
}

TEST_F(UsbPhoneStreamTest, StopAsksThePhoneToStopThenReleasesTheInterfaceAndTellsNoOne) {
  auto stream = make(options(true));
  ASSERT_EQ(stream->start(), std::nullopt);
  loop.runUntilIdle();
  handshakeAndFeed();
  EXPECT_EQ(heardOf<AvHpa1>().size(), 1u);
  bool done = false;
  stream->stop([&] { done = true; });
  loop.runUntilIdle();
  EXPECT_EQ(heardOf<AvHpd0>().size(), 1u);
  EXPECT_FALSE(done);  // waiting for the phone
  loop.advance(2.0);   // which never answers: the session gives up
  EXPECT_TRUE(done);
  EXPECT_FALSE(phone->isOpen());
  EXPECT_TRUE(sink->failures.empty());
}

// Each way the stream ends becomes its own sentence.
TEST_F(UsbPhoneStreamTest, EveryEndingHasItsSentence) {
  struct Case {
    const char* what;
    UsbPhoneStreamOptions options;
    std::function<void(PhoneBench&)> act;
    UsbStreamFailure failure;
  };
  using Kind = UsbStreamFailure::Kind;
  const Case cases[] = {
      {"trust not given: ping, then nothing", {}, [](auto& t) {
         t.say(AvPing{});
         t.loop.advance(5.0);
       },
       {Kind::notTrusted, "Déverrouillez l'iPhone et touchez « Se fier »"}},
      {"no ping at all", {}, [](auto& t) { t.loop.advance(5.0); },
       {Kind::noPing, "L'iPhone n'a pas ouvert son flux vidéo : débranchez-le puis rebranchez-le."}},
      {"no ping on a second stream in the same plug", options(false, true),
       [](auto& t) { t.loop.advance(5.0); },
       {Kind::restartRefused,
        "L'iPhone refuse de relancer sa vidéo sans être rebranché : débranchez-le puis rebranchez-le."}},
      {"unplugged mid-stream", {}, [](auto& t) {
         t.handshakeAndFeed();
         t.phone->unplug();
         t.loop.runUntilIdle();
       },
       {Kind::unplugged, "L'iPhone a été débranché."}},
      {"endpoint keeps halting", {}, [](auto& t) {
         t.handshakeAndFeed();
         t.phone->stallReads(3);
         t.loop.runUntilIdle();
       },
       {Kind::silent, "L'iPhone a cessé d'envoyer sa vidéo."}},
      {"silent mid-stream", {}, [](auto& t) {
         t.handshakeAndFeed();
         t.loop.advance(5.0);
       },
       {Kind::silent, "L'iPhone a cessé d'envoyer sa vidéo."}},
      {"a length the framer refuses", {}, [](auto& t) {
         t.say(AvPing{});
         t.phone->send(std::vector<std::uint8_t>{4, 0, 0, 0, 'g', 'n', 'i', 'p'});
         t.loop.runUntilIdle();
       },
       {Kind::unreadable, "Le flux vidéo de l'iPhone est illisible."}},
      {"the phone stops on its own", {}, [](auto& t) {
         const auto clock = t.handshakeAndFeed();
         t.say(AvStop{{clock, 9}, {}});
       },
       {Kind::phoneStopped, "L'iPhone a arrêté d'envoyer sa vidéo."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = std::make_unique<PhoneBench>();
    auto& t = *fresh;
    auto stream = t.make(c.options);
    ASSERT_EQ(stream->start(), std::nullopt);
    t.loop.runUntilIdle();
    c.act(t);
    ASSERT_EQ(t.sink->failures.size(), 1u);
    EXPECT_EQ(t.sink->failures[0], c.failure);
    EXPECT_FALSE(t.phone->isOpen());  // the interface is released with the failure
    // Stopping after a failure still completes.
    bool done = false;
    stream->stop([&] { done = true; });
    t.loop.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(t.sink->failures.size(), 1u);
  }
}

TEST_F(UsbPhoneStreamTest, AnInterfaceThatDoesNotOpenSaysWhy) {
  auto busy = transport->openAV(phone->serial());
  auto stream = make();
  EXPECT_EQ(stream->start(), (UsbStreamFailure{UsbStreamFailure::Kind::open,
                                               "Un autre programme utilise déjà le flux vidéo de l'iPhone."}));
  struct Case {
    UsbError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {UsbError::Kind::access,
       "Accès USB à l'iPhone refusé : installez la règle udev de Vantel (scripts/setup), puis rebranchez l'iPhone."},
      {UsbError::Kind::notFound, "L'iPhone n'est plus prêt à partager son écran : rebranchez-le."},
      {UsbError::Kind::disconnected, "L'iPhone a été débranché."},
      {UsbError::Kind::io, "La liaison USB avec l'iPhone ne s'ouvre pas : rebranchez-le."},
  };
  for (const auto& c : cases) EXPECT_EQ(UsbStreamMessages::openFailure({c.kind, "x"}), c.message);
}

}  // namespace
}  // namespace vantel
