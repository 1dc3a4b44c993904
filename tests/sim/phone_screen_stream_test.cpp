// The virtual phone's side of the USB screen stream, heard from a host scripted in the test
// over the in-memory bus: the messages in the phone's order, credits, the stop, the faults it
// can show. Everything runs on one manual loop: the bus, the phone and its frame timer.

#include "sim/phone_screen_stream.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "core/runtime/manual_loop.hpp"
#include "core/usbav/av_codec.hpp"
#include "core/usbav/av_framer.hpp"
#include "core/usbav/av_host_session.hpp"
#include "tests/fixtures/h264/h264_reader.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel {
namespace {

// What the host heard, parsed with the codec: the phone must write what a reader accepts.
struct HeardMessages final : UsbStreamReader {
  AvFramer framer;
  std::vector<AvMessage> messages;
  std::vector<std::string> problems;
  int endings = 0;
  void received(std::span<const std::uint8_t> bytes) override {
    framer.push(bytes, [this](std::span<const std::uint8_t> message) {
      auto parsed = AvCodec::parseMessage(message);
      if (parsed) {
        messages.push_back(std::move(parsed).value());
      } else {
        problems.push_back(parsed.error().text);
      }
    });
  }
  void ended(const UsbError&) override { ++endings; }
};

std::string nameOf(const AvMessage& message) {
  const auto name = avMessageName(message);
  return name.subtype == FourCC() ? name.kind.toString() : name.kind.toString() + " " + name.subtype.toString();
}

std::uint8_t lumaAt(int x, int y) { return static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) ? 60 : 190); }

constexpr std::uint64_t hostAudioClock = 0xA0, hostVideoClock = 0xB0, hostClock = 0xC0;

class PhoneScreenStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream = PhoneScreenStream::create(
        loop, end,
        [this]() -> std::shared_ptr<const Frame> {
          if (still && rendered) return nullptr;
          rendered = true;
          return TestFrames::nv12(width, height, [](std::int32_t x, std::int32_t y) { return lumaAt(x, y); });
        },
        phoneOptions);
    ASSERT_TRUE(stream);
  }

  // The host claims the interface, as the platform does after the mode switch.
  void open() {
    ASSERT_FALSE(bus->switchMode(end->serial(), true));
    loop.runUntilIdle();
    auto opened = bus->openAV(end->serial());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened));
    usb = std::get<std::shared_ptr<UsbAVStream>>(opened);
    heard = std::make_shared<HeardMessages>();
    usb->start(heard);
    loop.runUntilIdle();
  }
  void write(const AvMessage& message) {
    ASSERT_FALSE(usb->write(AvCodec::serialize(message)));
    loop.runUntilIdle();
  }
  // Takes what the phone said since the last call.
  std::vector<AvMessage> take() {
    loop.runUntilIdle();
    EXPECT_TRUE(heard->problems.empty()) << heard->problems.front();
    return std::exchange(heard->messages, {});
  }
  static std::vector<std::string> names(const std::vector<AvMessage>& messages) {
    std::vector<std::string> result;
    for (const auto& m : messages) result.push_back(nameOf(m));
    return result;
  }
  template <class T>
  static std::vector<T> all(const std::vector<AvMessage>& messages) {
    std::vector<T> found;
    for (const auto& m : messages) {
      if (const auto* t = std::get_if<T>(&m)) found.push_back(*t);
    }
    return found;
  }
  template <class T>
  static T first(const std::vector<AvMessage>& messages) {
    const auto found = all<T>(messages);
    EXPECT_FALSE(found.empty());
    return found.empty() ? T{} : found.front();
  }

  // The host's half of the handshake, answering each request as the phone asks it; returns
  // the phone's video clock (from CVRP), which NEEDs name.
  std::uint64_t handshake(bool audio = true) {
    open();
    EXPECT_EQ(names(take()), std::vector<std::string>{"ping"});
    write(AvPing{});
    // In the order of hosts that phones stream to: HPD1, CWPA's answer, HPA1.
    const auto cwpa = first<AvCwpa>(take());
    write(AvHpd1{avEmptyClockRef, {}, {}});
    write(AvReply::clockRef(cwpa.sync.correlationId, hostAudioClock));
    if (audio) write(AvHpa1{cwpa.deviceClockRef, {}, {}});
    const auto requests = take();
    const auto cvrp = first<AvCvrp>(requests);
    cvrpFormat = cvrp.formatDescription() ? std::optional(*cvrp.formatDescription()) : std::nullopt;
    if (audio) {
      const auto afmt = first<AvAfmt>(requests);
      AvDictionary ok;
      ok.add(std::string("Error"), AvValue{AvNumber::int32(0)});
      write(AvReply::dictionary(afmt.sync.correlationId, ok));
    }
    answerVideo(cvrp);
    return cvrp.deviceClockRef;
  }
  // From CVRP's answer to the last one the phone waits for before its pictures.
  void answerVideo(const AvCvrp& cvrp) {
    write(AvReply::clockRef(cvrp.sync.correlationId, hostVideoClock));
    const auto clok = first<AvClok>(take());
    write(AvReply::clockRef(clok.sync.correlationId, hostClock));
    const auto timing = take();
    for (const auto& time : all<AvTime>(timing)) write(AvReply::time(time.sync.correlationId, CMTime::fromNanoseconds(5)));
    write(AvReply::empty(first<AvGo>(timing).sync.correlationId));
  }

  ManualLoop loop;
  PhoneStreamOptions phoneOptions;
  std::shared_ptr<MemoryUsbTransport> bus = MemoryUsbTransport::create(loop);
  std::shared_ptr<MemoryUsbPhone> end = bus->plug();
  std::int32_t width = 64, height = 96;
  bool still = false;  // the frame source says nothing changed, once it gave a frame
  bool rendered = false;
  std::shared_ptr<PhoneScreenStream> stream;
  std::shared_ptr<UsbAVStream> usb;
  std::shared_ptr<HeardMessages> heard;
  std::optional<FormatDescription> cvrpFormat;
};

TEST_F(PhoneScreenStreamTest, handshakeGoesInThePhonesOrderWithItsClocks) {
  open();
  EXPECT_EQ(names(take()), std::vector<std::string>{"ping"}) << "the phone speaks first";
  write(AvPing{});
  auto said = take();
  ASSERT_EQ(names(said), std::vector<std::string>{"sync cwpa"});
  const auto cwpa = std::get<AvCwpa>(said[0]);
  EXPECT_EQ(cwpa.sync.clockRef, avEmptyClockRef);
  EXPECT_TRUE(take().empty()) << "nothing before the host asks for video";

  // HPD1 comes before CWPA's answer, as hosts that phones stream to send it.
  write(AvHpd1{avEmptyClockRef, {}, {}});
  said = take();
  ASSERT_EQ(names(said), std::vector<std::string>{"sync cvrp"});
  const auto cvrp = std::get<AvCvrp>(said[0]);
  // Sound asked for before CWPA is answered, or on a clock that is not the phone's, is refused.
  write(AvHpa1{cwpa.deviceClockRef, {}, {}});
  write(AvReply::clockRef(cwpa.sync.correlationId, hostAudioClock));
  write(AvHpa1{cwpa.deviceClockRef + 1, {}, {}});
  EXPECT_TRUE(take().empty());
  write(AvHpa1{cwpa.deviceClockRef, {}, {}});
  said = take();
  ASSERT_EQ(names(said), std::vector<std::string>{"sync afmt"});
  const auto afmt = std::get<AvAfmt>(said[0]);
  EXPECT_EQ(afmt.sync.clockRef, hostAudioClock) << "AFMT names the clock the host gave for audio";
  EXPECT_EQ(afmt.format, AudioStreamBasicDescription::lpcm48kStereo16());
  EXPECT_NE(cvrp.deviceClockRef, cwpa.deviceClockRef);
  ASSERT_TRUE(cvrp.formatDescription());
  EXPECT_EQ(cvrp.formatDescription()->codec, AvFourCC::avc1);
  EXPECT_EQ(cvrp.formatDescription()->width, 64u);
  EXPECT_EQ(cvrp.formatDescription()->height, 96u);
  ASSERT_TRUE(cvrp.formatDescription()->avcC());
  EXPECT_TRUE(H264Reader::configuration(*cvrp.formatDescription()->avcC()));
  EXPECT_NE(cvrp.sync.correlationId, afmt.sync.correlationId);

  write(AvReply::dictionary(afmt.sync.correlationId, {}));
  // The first NEED before CVRP's answer: its credit holds for the first picture.
  write(AvNeed{cvrp.deviceClockRef, {}});
  write(AvReply::clockRef(cvrp.sync.correlationId, hostVideoClock));
  said = take();
  ASSERT_EQ(names(said), (std::vector<std::string>{"asyn sprp", "asyn sprp", "asyn tbas", "asyn srat", "sync clok"}));
  const auto properties = all<AvSprp>(said);
  EXPECT_EQ(properties[0].property, (AvEntry{std::string("ObeyEmptyMediaMarkers"), AvValue{true}}));
  EXPECT_EQ(properties[1].property, (AvEntry{std::string("RenderEmptyMedia"), AvValue{false}}));
  for (const auto& property : properties) EXPECT_EQ(property.clockRef, hostVideoClock);
  EXPECT_EQ(first<AvTbas>(said).clockRef, hostVideoClock);
  EXPECT_EQ(first<AvSrat>(said).clockRef, hostVideoClock);
  EXPECT_EQ(first<AvClok>(said).sync.clockRef, hostVideoClock);

  write(AvReply::clockRef(first<AvClok>(said).sync.correlationId, hostClock));
  said = take();
  ASSERT_EQ(names(said), (std::vector<std::string>{"sync time", "sync time", "sync go! "}));
  for (const auto& time : all<AvTime>(said)) EXPECT_EQ(time.sync.clockRef, hostClock);
  EXPECT_EQ(first<AvGo>(said).sync.clockRef, hostClock);
  EXPECT_FALSE(stream->stats().streaming) << "pictures wait for every answer";
  for (const auto& time : all<AvTime>(said)) write(AvReply::time(time.sync.correlationId, CMTime::fromNanoseconds(5)));
  write(AvReply::empty(first<AvGo>(said).sync.correlationId));
  EXPECT_TRUE(stream->stats().streaming);
  loop.advance(0.1);
  EXPECT_EQ(all<AvFeed>(take()).size(), 1u) << "one picture for the NEED sent before CVRP's answer";
}

// x264 on a queue of its own, held still here as on a starved machine: the phone goes on
// answering its host, and each picture follows once it is encoded.
class PhoneScreenStreamEncodedApart : public PhoneScreenStreamTest {
 protected:
  void SetUp() override {
    phoneOptions.encoding = &encoder;
    PhoneScreenStreamTest::SetUp();
  }
  ManualLoop encoder;
};

TEST_F(PhoneScreenStreamEncodedApart, thePhoneAnswersItsHostWhileAPictureIsEncoded) {
  open();
  write(AvPing{});
  const auto cwpa = first<AvCwpa>(take());
  write(AvHpd1{avEmptyClockRef, {}, {}});
  write(AvReply::clockRef(cwpa.sync.correlationId, hostAudioClock));
  write(AvHpa1{cwpa.deviceClockRef, {}, {}});
  const auto said = take();
  EXPECT_EQ(names(said), std::vector<std::string>{"sync afmt"}) << "sound is offered while the first picture is encoded";
  write(AvReply::dictionary(first<AvAfmt>(said).sync.correlationId, {}));
  encoder.runUntilIdle();
  const auto cvrp = first<AvCvrp>(take());
  ASSERT_TRUE(cvrp.formatDescription() && cvrp.formatDescription()->avcC());
  EXPECT_EQ(cvrp.formatDescription()->width, 64u);

  // The rest of the handshake, then a NEED: the first picture was encoded for CVRP.
  answerVideo(cvrp);
  write(AvNeed{cvrp.deviceClockRef, {}});
  loop.advance(0.05);
  ASSERT_EQ(all<AvFeed>(take()).size(), 1u);
  EXPECT_EQ(all<AvFeed>(take()).size(), 0u);

  // The screen changes while the encoder is held: sound and NEEDs' answers go on, the picture
  // waits for the encoder, then goes out whole at the next frame.
  rendered = false;
  write(AvNeed{cvrp.deviceClockRef, {}});
  loop.advance(0.1);
  const auto meanwhile = take();
  EXPECT_GE(all<AvEat>(meanwhile).size(), 4u) << "the phone's sound stopped while a picture was encoded";
  for (const auto& feed : all<AvFeed>(meanwhile)) EXPECT_TRUE(feed.sample.isEmptyMedia());
  write(AvNeed{cvrp.deviceClockRef, {}});
  encoder.runUntilIdle();
  loop.advance(0.05);
  const auto feeds = all<AvFeed>(take());
  ASSERT_FALSE(feeds.empty());
  EXPECT_FALSE(feeds.back().sample.isEmptyMedia());
  EXPECT_EQ(stream->stats().feeds, 2);
}

TEST_F(PhoneScreenStreamTest, picturesFlowOnlyAsTheHostsNeedsAllowAndDecodeToTheScreen) {
  const auto videoClock = handshake(/*audio=*/false);
  loop.advance(0.5);
  EXPECT_TRUE(all<AvFeed>(take()).empty()) << "no FEED before the first NEED";

  std::vector<std::vector<std::uint8_t>> units;
  for (int need = 0; need < 3; ++need) {
    write(AvNeed{videoClock, {}});
    loop.advance(0.1);  // six frame times for one credit
    const auto feeds = all<AvFeed>(take());
    ASSERT_EQ(feeds.size(), 1u) << "one NEED, one FEED";
    EXPECT_EQ(feeds[0].clockRef, hostVideoClock);
    EXPECT_FALSE(feeds[0].sample.formatDescription) << "the format was in CVRP and has not changed";
    ASSERT_EQ(feeds[0].sample.timing.size(), 1u);
    EXPECT_TRUE(feeds[0].sample.timing[0].presentationTimeStamp.isValid());
    EXPECT_EQ(feeds[0].sample.sampleSizes, std::vector<std::uint32_t>{static_cast<std::uint32_t>(feeds[0].sample.data.size())});
    units.push_back(feeds[0].sample.data);
  }
  write(AvNeed{0xDEAD, {}});  // a NEED for another clock gives no credit
  loop.advance(0.1);
  EXPECT_TRUE(all<AvFeed>(take()).empty());
  EXPECT_TRUE(all<AvEat>(take()).empty()) << "no sound without HPA1";

  ASSERT_TRUE(cvrpFormat && cvrpFormat->avcC());
  std::string error;
  const auto pictures = H264Reader::decode(*cvrpFormat->avcC(), 64, 96, units, &error);
  ASSERT_EQ(pictures.size(), units.size()) << error;
  for (const auto& picture : pictures) {
    int wrong = 0;
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 64; ++x) wrong += std::abs(picture.lumaAt(x, y) - lumaAt(x, y)) > 12;
    }
    EXPECT_LT(wrong, 64 * 96 / 50);
  }
}

TEST_F(PhoneScreenStreamTest, soundIsTheToneEvery20msOnTheHostsAudioClockWithItsFormatOnce) {
  handshake(/*audio=*/true);
  loop.advance(0.1);
  const auto said = take();
  const auto eats = all<AvEat>(said);
  ASSERT_GE(eats.size(), 4u);
  EXPECT_LE(eats.size(), 5u);
  for (std::size_t i = 0; i < eats.size(); ++i) {
    EXPECT_EQ(eats[i].clockRef, hostAudioClock);
    EXPECT_EQ(eats[i].sample.data.size(), 960u * 4);
    EXPECT_EQ(eats[i].sample.formatDescription.has_value(), i == 0);
  }
  ASSERT_TRUE(eats[0].sample.formatDescription);
  EXPECT_EQ(eats[0].sample.formatDescription->audioFormat, AudioStreamBasicDescription::lpcm48kStereo16());
  EXPECT_LT(eats[0].sample.presentationTimeStamp().seconds(), eats[1].sample.presentationTimeStamp().seconds());

  loop.advance(1.0);
  const auto skews = all<AvSkew>(take());
  ASSERT_EQ(skews.size(), 1u) << "SKEW once a second while sound flows";
  EXPECT_EQ(skews[0].sync.clockRef, hostClock);

  write(AvHpa0{0, {}});
  loop.advance(0.1);
  EXPECT_TRUE(all<AvEat>(take()).empty()) << "HPA0 stops the sound";
}

TEST_F(PhoneScreenStreamTest, aStillScreenAnswersEachNeedWithEmptyMedia) {
  still = true;
  const auto videoClock = handshake(false);
  std::vector<bool> empty;
  for (int need = 0; need < 3; ++need) {
    write(AvNeed{videoClock, {}});
    loop.advance(0.1);
    for (const auto& feed : all<AvFeed>(take())) empty.push_back(feed.sample.isEmptyMedia());
  }
  EXPECT_EQ(empty, (std::vector<bool>{false, true, true})) << "the screen once, then markers";
  still = false;
  write(AvNeed{videoClock, {}});
  loop.advance(0.1);
  const auto feeds = all<AvFeed>(take());
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_FALSE(feeds[0].sample.isEmptyMedia()) << "a change is a picture again";

  // A new stream on a still screen starts from the picture shown.
  still = true;
  usb->close();
  loop.runUntilIdle();
  handshake(false);
  ASSERT_TRUE(cvrpFormat);
  EXPECT_EQ(cvrpFormat->width, 64u);
}

TEST_F(PhoneScreenStreamTest, hpd0EndsWithStopOnTheVideoClockThenReleasesBothHostClocks) {
  const auto videoClock = handshake();
  write(AvNeed{videoClock, {}});
  loop.advance(0.05);
  take();
  write(AvHpa0{0, {}});
  write(AvHpd0{avEmptyClockRef, {}});
  auto said = take();
  ASSERT_EQ(names(said), std::vector<std::string>{"sync stop"});
  const auto stop = std::get<AvStop>(said[0]);
  EXPECT_EQ(stop.sync.clockRef, hostVideoClock);
  write(AvReply::empty(stop.sync.correlationId));
  said = take();
  ASSERT_EQ(names(said), (std::vector<std::string>{"asyn rels", "asyn rels"}));
  EXPECT_EQ(std::get<AvRels>(said[0]).clockRef, hostVideoClock);
  EXPECT_EQ(std::get<AvRels>(said[1]).clockRef, hostClock);
  write(AvNeed{videoClock, {}});
  loop.advance(0.5);
  EXPECT_TRUE(take().empty()) << "nothing after the stop, NEED or not";
  EXPECT_EQ(stream->stats().stops, 1);
}

TEST_F(PhoneScreenStreamTest, turningSendsTheNewFormatInTheFeedAndAKeyFrame) {
  const auto videoClock = handshake(false);
  write(AvNeed{videoClock, {}});
  loop.advance(0.05);
  ASSERT_EQ(all<AvFeed>(take()).size(), 1u);
  std::swap(width, height);
  write(AvNeed{videoClock, {}});
  loop.advance(0.05);
  const auto feeds = all<AvFeed>(take());
  ASSERT_EQ(feeds.size(), 1u);
  ASSERT_TRUE(feeds[0].sample.formatDescription);
  const auto& format = *feeds[0].sample.formatDescription;
  EXPECT_EQ(format.width, 96u);
  EXPECT_EQ(format.height, 64u);
  ASSERT_TRUE(format.avcC());
  const auto pictures = H264Reader::decode(*format.avcC(), 96, 64, {feeds[0].sample.data});
  ASSERT_EQ(pictures.size(), 1u) << "the first landscape FEED decodes on its own";
  EXPECT_EQ(pictures[0].width, 96);
  EXPECT_EQ(stream->stats().formatChanges, 1);
}

// Each fault, and what a host sees of it.
TEST_F(PhoneScreenStreamTest, faultsShowAsAHostWouldSeeThem) {
  struct Case {
    const char* name;
    PhoneStreamFaults faults;
  };
  const Case cases[] = {
      {"empty media", {.emptyMedia = true}},
      {"ignored NEEDs", {.ignoreNeeds = true}},
      {"negative timestamps", {.negativeTimestamps = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream->setFaults(c.faults);
    const auto videoClock = handshake(false);
    write(AvNeed{videoClock, {}});
    loop.advance(0.1);
    const auto feeds = all<AvFeed>(take());
    std::vector<bool> empty;
    for (const auto& feed : feeds) empty.push_back(feed.sample.isEmptyMedia());
    if (c.faults.emptyMedia) {
      EXPECT_EQ(empty, (std::vector<bool>{true, false})) << "a marker, then the picture";
      EXPECT_EQ(feeds[0].sample.timing.size(), 1u) << "a marker still has its time";
    } else if (c.faults.ignoreNeeds) {
      EXPECT_GE(feeds.size(), 5u) << "a picture every frame on one NEED";
    } else {
      ASSERT_EQ(feeds.size(), 1u);
      EXPECT_LT(feeds[0].sample.presentationTimeStamp().value, 0);
      EXPECT_TRUE(feeds[0].sample.presentationTimeStamp().isValid());
    }
    usb->close();
    loop.runUntilIdle();
  }
}

TEST_F(PhoneScreenStreamTest, untrustingPhonePingsThenSaysNothing) {
  stream->setFaults({.trustNotGiven = true});
  open();
  EXPECT_EQ(names(take()), std::vector<std::string>{"ping"});
  write(AvPing{});
  write(AvHpd1{avEmptyClockRef, {}, {}});
  loop.advance(10);
  EXPECT_TRUE(take().empty());
}

TEST_F(PhoneScreenStreamTest, refusedRestartLastsUntilAReplug) {
  stream->setFaults({.refuseRestart = true});
  handshake(false);
  EXPECT_EQ(stream->stats().handshakes, 1);
  usb->close();
  loop.runUntilIdle();

  open();  // the same plug: not a word
  write(AvPing{});
  loop.advance(5);
  EXPECT_TRUE(take().empty());
  usb->close();

  stream->unplug();
  loop.runUntilIdle();
  stream->plug();
  loop.runUntilIdle();
  handshake(false);
  EXPECT_EQ(stream->stats().handshakes, 2) << "a replug lets the stream start again";
}

TEST_F(PhoneScreenStreamTest, unplugEndsTheHostsReadsAndStopsThePictures) {
  const auto videoClock = handshake(false);
  write(AvNeed{videoClock, {}});
  loop.advance(0.05);
  stream->unplug();
  loop.advance(0.5);
  EXPECT_EQ(heard->endings, 1);
  EXPECT_FALSE(stream->stats().streaming);
}

// The host's own session (the codec's state machine) against this phone: both sides were
// written apart, from the same description of the protocol.
TEST_F(PhoneScreenStreamTest, theHostSessionReachesStreamingAndGetsEveryPicture) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio);
    // Reads hand their bytes on, as the transport asks: the session writes back.
    struct Reader final : UsbStreamReader {
      ManualLoop* loop = nullptr;
      std::shared_ptr<AvHostSession> session;
      void received(std::span<const std::uint8_t> bytes) override {
        loop->post([s = session, copy = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] { s->receive(copy); });
      }
      void ended(const UsbError&) override {
        loop->post([s = session] { s->transportLost(); });
      }
    };
    ASSERT_FALSE(bus->switchMode(end->serial(), true));
    loop.runUntilIdle();
    auto opened = bus->openAV(end->serial());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened));
    auto link = std::get<std::shared_ptr<UsbAVStream>>(opened);
    std::vector<AvSessionEvent> events;
    AvSessionOptions options;
    options.wantAudio = audio;
    auto session = AvHostSession::create(loop, options,
                                         {[link](AvBytes bytes) { (void)link->write(bytes); },
                                          [&events](const AvSessionEvent& event) { events.push_back(event); }});
    auto reader = std::make_shared<Reader>();
    reader->loop = &loop;
    reader->session = session;
    session->start();
    link->start(reader);
    loop.advance(1.0);
    EXPECT_EQ(session->state(), AvSessionState::streaming);
    int formats = 0, pictures = 0, sounds = 0;
    for (const auto& event : events) {
      formats += std::holds_alternative<AvFormatEvent>(event);
      pictures += std::holds_alternative<AvVideoSampleEvent>(event);
      sounds += std::holds_alternative<AvAudioSampleEvent>(event);
      EXPECT_FALSE(std::holds_alternative<AvErrorEvent>(event));
    }
    EXPECT_EQ(formats, audio ? 2 : 1);
    EXPECT_GE(pictures, 55) << "a NEED per FEED keeps 60 frames a second flowing";
    EXPECT_EQ(sounds > 40, audio);
    session->stop();
    loop.advance(1.0);
    EXPECT_EQ(session->state(), AvSessionState::closed);
    EXPECT_TRUE(std::holds_alternative<AvStoppedEvent>(events.back()));
    link->close();
    loop.runUntilIdle();
  }
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// A recorded stream played back: the FEEDs carry the recorded access units byte for byte,
// and CVRP the recording's format.
TEST(PhoneScreenStreamPlayback, recordedPicturesGoOutAsTheyWere) {
  ManualLoop loop;
  auto bus = MemoryUsbTransport::create(loop);
  auto end = bus->plug();
  auto format = std::make_shared<const H264StreamFormat>(H264StreamFormat{32, 16, {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0xC0, 0x1E, 1, 0, 2, 0x68, 0xCE}, {}});
  std::vector<H264AccessUnit> recorded;
  for (std::uint8_t i = 0; i < 3; ++i) recorded.push_back({{0, 0, 0, 2, static_cast<std::uint8_t>(i == 0 ? 0x65 : 0x41), i}, i == 0, format});
  std::size_t next = 0;
  auto stream = PhoneScreenStream::create(loop, end, [&]() -> std::optional<H264AccessUnit> {
    if (next == recorded.size()) return std::nullopt;
    return recorded[next++];
  });
  ASSERT_TRUE(stream);
  ASSERT_FALSE(bus->switchMode(end->serial(), true));
  loop.runUntilIdle();
  auto link = std::get<std::shared_ptr<UsbAVStream>>(bus->openAV(end->serial()));
  std::vector<AvSessionEvent> events;
  AvSessionOptions options;
  options.wantAudio = false;
  auto session = AvHostSession::create(loop, options,
                                       {[link](AvBytes bytes) { (void)link->write(bytes); },
                                        [&events](const AvSessionEvent& event) { events.push_back(event); }});
  struct Reader final : UsbStreamReader {
    ManualLoop* loop = nullptr;
    std::shared_ptr<AvHostSession> session;
    void received(std::span<const std::uint8_t> bytes) override {
      loop->post([s = session, copy = AvBytes(bytes.begin(), bytes.end())] { s->receive(copy); });
    }
    void ended(const UsbError&) override {}
  };
  auto reader = std::make_shared<Reader>();
  reader->loop = &loop;
  reader->session = session;
  session->start();
  link->start(reader);
  loop.advance(1.0);
  std::vector<AvBytes> units;
  for (const auto& event : events) {
    if (const auto* f = std::get_if<AvFormatEvent>(&event)) {
      ASSERT_TRUE(f->format.avcC());
      EXPECT_EQ(*f->format.avcC(), format->avcC);
      EXPECT_EQ(f->format.width, 32u);
    }
    if (const auto* v = std::get_if<AvVideoSampleEvent>(&event)) units.push_back(v->sample.data);
  }
  ASSERT_EQ(units.size(), 3u) << "then nothing new: empty media only";
  for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], recorded[i].nalUnits);
  session->stop();
  loop.advance(1.0);
  link->close();
  loop.runUntilIdle();
}

}  // namespace
}  // namespace vantel
