#include <gtest/gtest.h>

#include <algorithm>

#include "core/runtime/log.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/usbav/av_codec.hpp"
#include "core/usbav/av_host_session.hpp"
#include "tests/core/usbav/phone_captures.hpp"

namespace vantel {
namespace {

constexpr std::uint64_t deviceAudio = 0x40000013570000A0ull;
constexpr std::uint64_t deviceVideo = 0x40000013570000B0ull;

const AvBytes avcC{0x01, 0x64, 0x00, 0x20, 0xFF, 0xE1, 0x00, 0x02, 0x67, 0x64, 0x01, 0x00, 0x01, 0x68};

// The host session with a scripted phone on the other end of the cable. What the host sends
// is read back with the codec, whose bytes the codec tests check by hand.
struct Cable {
  explicit Cable(AvSessionOptions options = {}) {
    session = AvHostSession::create(
        loop, std::move(options),
        {[this](AvBytes bytes) {
           sentBytes.push_back(bytes);
           auto parsed = AvCodec::parseMessage(bytes);
           ASSERT_TRUE(parsed.ok()) << parsed.error().text;
           sent.push_back(std::move(parsed).value());
         },
         [this](const AvSessionEvent& event) { events.push_back(event); }});
    session->start();
  }

  void phone(const AvMessage& message) { session->receive(AvCodec::serialize(message)); }

  // Names of what the host sent since the last call, and those messages.
  std::vector<std::string> takeSentNames() {
    std::vector<std::string> names;
    for (const auto& m : sent) {
      const auto name = avMessageName(m);
      names.push_back(name.subtype.code ? name.kind.toString() + " " + name.subtype.toString() : name.kind.toString());
    }
    taken = std::move(sent);
    sent.clear();
    return names;
  }
  template <class T>
  const T& takenAt(std::size_t i) const {
    return std::get<T>(taken.at(i));
  }

  template <class T>
  std::vector<T> eventsOf() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }
  std::optional<AvSessionError::Kind> errorKind() const {
    const auto errors = eventsOf<AvErrorEvent>();
    if (errors.empty()) return std::nullopt;
    return errors.back().error.kind;
  }

  // The phone's side of the handshake up to the first frame; returns the host's clocks.
  struct Clocks {
    std::uint64_t audio = 0, video = 0;
  };
  Clocks handshake() {
    phone(AvPing{});
    phone(AvCwpa{{avEmptyClockRef, 11}, deviceAudio, {}});
    Clocks clocks;
    for (const auto& m : sent) {
      if (const auto* r = std::get_if<AvReply>(&m); r && r->correlationId == 11) clocks.audio = *r->asClockRef();
    }
    phone(AvAfmt{{clocks.audio, 12}, AudioStreamBasicDescription::lpcm48kStereo16(), {}});
    AvCvrp cvrp{{avEmptyClockRef, 13}, deviceVideo, {}, {}};
    cvrp.payload.add(std::string("FormatDescription"), AvValue{FormatDescription::h264(1126, 2436, avcC)});
    phone(cvrp);
    for (const auto& m : sent) {
      if (const auto* r = std::get_if<AvReply>(&m); r && r->correlationId == 13) clocks.video = *r->asClockRef();
    }
    return clocks;
  }

  ManualLoop loop;
  std::shared_ptr<AvHostSession> session;
  std::vector<AvMessage> sent, taken;
  std::vector<AvBytes> sentBytes;  // the same, as they went on the cable
  std::vector<AvSessionEvent> events;
};

SampleBuffer frame(std::int64_t pts, AvBytes data = {0, 0, 0, 2, 0x65, 0x88}) {
  SampleBuffer s;
  s.timing = {{CMTime{1, 60, 1, 0}, CMTime{pts, 60, 1, 0}, CMTime{pts, 60, 1, 0}}};
  s.data = std::move(data);
  return s;
}

TEST(AvHostSession, HandshakeAnswersEveryRequestByItsCorrelationAndStartsVideoAndAudio) {
  Cable cable;
  EXPECT_EQ(cable.session->state(), AvSessionState::awaitingPing);

  cable.phone(AvPing{});
  EXPECT_EQ(cable.takeSentNames(), std::vector<std::string>{"ping"});
  EXPECT_EQ(cable.session->state(), AvSessionState::handshake);

  cable.phone(AvCwpa{{avEmptyClockRef, 11}, deviceAudio, {}});
  EXPECT_EQ(cable.takeSentNames(), (std::vector<std::string>{"asyn hpd1", "rply", "asyn hpa1"}));
  const auto& cwpaReply = cable.takenAt<AvReply>(1);
  EXPECT_EQ(cwpaReply.correlationId, 11u);
  const auto hostAudio = cwpaReply.asClockRef().value();
  const auto& hpd1 = cable.takenAt<AvHpd1>(0);
  EXPECT_EQ(hpd1.clockRef, avEmptyClockRef);
  EXPECT_EQ(hpd1.payload.flag(AvKey{std::string("Valeria")}), true);
  const auto* display = hpd1.payload.dictionary(AvKey{std::string("DisplaySize")});
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->number(AvKey{std::string("Width")}), AvNumber::float64(1920));
  EXPECT_EQ(display->number(AvKey{std::string("Height")}), AvNumber::float64(1200));
  const auto& hpa1 = cable.takenAt<AvHpa1>(2);
  EXPECT_EQ(hpa1.clockRef, deviceAudio);  // the phone's audio clock, not ours
  // What a phone takes: 48 kHz, "lpcm", signed packed integers, 4/1/4 bytes and frames, two
  // 16-bit channels, then the lowest and highest rate, 48 kHz both.
  const AvBytes offer = {0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xe7, 0x40, 'm', 'c', 'p', 'l',
                         0x0c, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                         0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xe7, 0x40,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xe7, 0x40};
  EXPECT_EQ(*hpa1.payload.bytes(AvKey{std::string("formats")}), offer);
  EXPECT_EQ(AvCodec::parseAudioFormatOffer(offer).value(), AudioFormatOffer::hostLpcm48kStereo16());
  EXPECT_EQ(*hpa1.payload.text(AvKey{std::string("deviceName")}), "Vantel");

  cable.phone(AvAfmt{{hostAudio, 12}, AudioStreamBasicDescription::lpcm48kStereo16(), {}});
  EXPECT_EQ(cable.takeSentNames(), std::vector<std::string>{"rply"});
  const auto& afmtReply = cable.takenAt<AvReply>(0);
  EXPECT_EQ(afmtReply.correlationId, 12u);
  EXPECT_EQ(afmtReply.asDictionary()->number(AvKey{std::string("Error")}), AvNumber::int32(0));

  AvCvrp cvrp{{avEmptyClockRef, 13}, deviceVideo, {}, {}};
  cvrp.payload.add(std::string("FormatDescription"), AvValue{FormatDescription::h264(1126, 2436, avcC)});
  cable.phone(cvrp);
  EXPECT_EQ(cable.takeSentNames(), (std::vector<std::string>{"asyn need", "rply"}));
  const auto hostVideo = cable.takenAt<AvReply>(1).asClockRef().value();
  EXPECT_EQ(cable.takenAt<AvReply>(1).correlationId, 13u);
  EXPECT_EQ(cable.takenAt<AvNeed>(0).clockRef, deviceVideo);  // NEEDs name the phone's video clock
  EXPECT_EQ(cable.session->videoFormat(), FormatDescription::h264(1126, 2436, avcC));

  // Timebase notices need no answer.
  cable.phone(AvSprp{hostVideo, AvEntry{std::string("ObeyEmptyMediaMarkers"), AvValue{true}}, {}});
  cable.phone(AvTbas{hostVideo, 0x99, {}});
  cable.phone(AvSrat{hostVideo, 1, 1, CMTime{0, 1000, 1, 0}, {}});
  cable.phone(AvTjmp{hostVideo, AvBytes(56, 0)});
  EXPECT_TRUE(cable.takeSentNames().empty());

  cable.phone(AvClok{{hostVideo, 14}, {}});
  EXPECT_EQ(cable.takeSentNames(), std::vector<std::string>{"rply"});
  const auto newClock = cable.takenAt<AvReply>(0).asClockRef().value();
  const std::uint64_t refs[] = {hostAudio, hostVideo, newClock};
  for (auto ref : refs) {
    EXPECT_NE(ref, 0u);
    EXPECT_NE(ref, avEmptyClockRef);
    EXPECT_EQ(std::count(std::begin(refs), std::end(refs), ref), 1);
  }

  cable.loop.advance(2.5);
  cable.phone(AvTime{{newClock, 15}, {}});
  cable.phone(AvSkew{{newClock, 16}, {}});
  cable.phone(AvGo{{newClock, 17}, 1, {}});
  EXPECT_EQ(cable.takeSentNames(), (std::vector<std::string>{"rply", "rply", "rply"}));
  EXPECT_EQ(cable.takenAt<AvReply>(0).correlationId, 15u);
  EXPECT_EQ(cable.takenAt<AvReply>(0).asTime(), (CMTime{2'500'000'000, 1'000'000'000, 1, 0}));
  EXPECT_EQ(cable.takenAt<AvReply>(1).correlationId, 16u);
  EXPECT_EQ(cable.takenAt<AvReply>(1).asSkew(), 48000.0);
  EXPECT_EQ(cable.takenAt<AvReply>(2), AvReply::empty(17));
  EXPECT_EQ(cable.session->state(), AvSessionState::handshake);

  cable.phone(AvFeed{hostVideo, frame(-3), {}});
  EXPECT_EQ(cable.session->state(), AvSessionState::streaming);
  EXPECT_EQ(cable.takeSentNames(), std::vector<std::string>{"asyn need"});
  AvEat eat{hostAudio, {}, {}};
  eat.sample.data = {1, 2, 3, 4};
  cable.phone(eat);

  ASSERT_EQ(cable.events.size(), 4u);
  EXPECT_TRUE(std::get<AvFormatEvent>(cable.events[0]).format.isAudio());
  EXPECT_EQ(std::get<AvFormatEvent>(cable.events[1]).format, FormatDescription::h264(1126, 2436, avcC));
  // Negative timestamps pass through as they came.
  EXPECT_EQ(std::get<AvVideoSampleEvent>(cable.events[2]).sample, frame(-3));
  EXPECT_EQ(std::get<AvAudioSampleEvent>(cable.events[3]).sample.data, (AvBytes{1, 2, 3, 4}));
  EXPECT_EQ(std::get<AvAudioSampleEvent>(cable.events[3]).format, AudioStreamBasicDescription::lpcm48kStereo16());
}

// The sound is asked for even when it is not played: phones are known to stream to hosts that
// ask for it. It is then dropped here, and stopped with the video.
TEST(AvHostSession, WithoutAudioTheSoundIsStillAskedForThenDropped) {
  AvSessionOptions options;
  options.wantAudio = false;
  Cable cable(options);
  const auto clocks = cable.handshake();
  AvEat eat{clocks.audio, {}, {}};
  eat.sample.data = {1, 2, 3, 4};
  cable.phone(eat);
  cable.phone(AvFeed{clocks.video, frame(1), {}});
  cable.session->stop();
  const auto names = cable.takeSentNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "asyn hpa1"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "asyn hpd1"), 1);
  const std::vector<std::string> end(names.end() - 2, names.end());
  EXPECT_EQ(end, (std::vector<std::string>{"asyn hpa0", "asyn hpd0"}));
  EXPECT_EQ(std::get<AvHpa0>(cable.taken[cable.taken.size() - 2]).clockRef, deviceAudio);
  EXPECT_TRUE(cable.eventsOf<AvAudioSampleEvent>().empty());
  for (const auto& f : cable.eventsOf<AvFormatEvent>()) EXPECT_TRUE(f.format.isVideo());
  EXPECT_EQ(cable.eventsOf<AvVideoSampleEvent>().size(), 1u);
}

TEST(AvHostSession, EveryFeedEarnsANeedAndOnlyFramesWithDataAreReported) {
  const auto turned = FormatDescription::h264(2436, 1126, avcC);
  SampleBuffer marker;  // empty media
  marker.outputPresentationTimeStamp = CMTime{5, 60, 1, 0};
  SampleBuffer rotated = frame(7);
  rotated.formatDescription = turned;
  SampleBuffer sameFormatAgain = frame(8);
  sameFormatAgain.formatDescription = turned;

  const struct {
    const char* name;
    SampleBuffer sample;
    std::vector<std::string> events;
  } cases[] = {
      {"frame", frame(6), {"sample"}},
      {"empty media", marker, {}},
      {"frame after the phone turned", rotated, {"format", "sample"}},
      {"turned frame that repeats the current format", sameFormatAgain, {"sample"}},
  };
  Cable cable;
  const auto clocks = cable.handshake();
  cable.takeSentNames();
  for (const auto& c : cases) {
    cable.events.clear();
    cable.phone(AvFeed{clocks.video, c.sample, {}});
    EXPECT_EQ(cable.takeSentNames(), std::vector<std::string>{"asyn need"}) << c.name;
    EXPECT_EQ(cable.takenAt<AvNeed>(0).clockRef, deviceVideo) << c.name;
    std::vector<std::string> got;
    for (const auto& e : cable.events) {
      if (const auto* f = std::get_if<AvFormatEvent>(&e)) {
        got.push_back("format");
        EXPECT_EQ(f->format, turned) << c.name;
      } else if (const auto* s = std::get_if<AvVideoSampleEvent>(&e)) {
        got.push_back("sample");
        EXPECT_EQ(s->sample, c.sample) << c.name;
      } else {
        got.push_back("other");
      }
    }
    EXPECT_EQ(got, c.events) << c.name;
  }
  EXPECT_EQ(cable.session->videoFormat(), turned);
}

TEST(AvHostSession, SkewAnswersTheRateMeasuredOnTheAudioThatArrived) {
  AvSessionOptions options;
  options.wantAudio = false;  // measured even when the sound is not played
  Cable cable(options);
  const auto clocks = cable.handshake();
  // 10 s of audio, 10 ms of phone time per buffer, arriving on a host clock 200 ppm fast.
  for (int i = 0; i < 1000; ++i) {
    AvEat eat{clocks.audio, {}, {}};
    eat.sample.timing = {{CMTime{480, 48000, 1, 0}, CMTime{480 * i, 48000, 1, 0}, CMTime{}}};
    eat.sample.data = AvBytes(16, 0);
    cable.phone(eat);
    cable.loop.advance(0.01 * 1.0002);
  }
  cable.takeSentNames();
  cable.phone(AvSkew{{clocks.audio, 50}, {}});
  ASSERT_EQ(cable.takeSentNames(), std::vector<std::string>{"rply"});
  EXPECT_NEAR(cable.takenAt<AvReply>(0).asSkew().value(), 48009.6, 0.05);
}

// A recorded host message with the clock of this conversation in place of its own: an asyn
// message names its clock in bytes 8 to 15.
AvBytes withClock(AvBytes recorded, std::uint64_t clock) {
  for (int i = 0; i < 8; ++i) recorded.at(8 + i) = static_cast<std::uint8_t>(clock >> (8 * i));
  return recorded;
}

// What the host writes, byte for byte, is what a host that phones stream to wrote on a real
// cable, in the same order: HPD1 before the CWPA's answer, HPA1 after it, the first NEED
// before the CVRP's answer, then HPA0 and HPD0 at the end.
TEST(AvHostSession, TheHostsMessagesAreThoseARecordedHostWroteInItsOrder) {
  namespace Recorded = PhoneCaptures;
  AvSessionOptions options;
  options.deviceName = "Valeria";  // the recorded host's name; 1920 × 1200 is the default display
  options.wantAudio = false;       // asked for all the same
  Cable cable(options);
  cable.phone(AvPing{});
  cable.sentBytes.clear();

  cable.session->receive(Recorded::cwpaRequest);  // the phone's audio clock 0x1135A74E0
  const std::uint64_t phoneAudio = 0x00000001135A74E0ull;
  ASSERT_EQ(cable.sentBytes.size(), 3u);
  EXPECT_EQ(cable.sentBytes[0], Recorded::hpd1);
  // The answer: same header and correlation; the clock after them is the host's own.
  ASSERT_EQ(cable.sentBytes[1].size(), Recorded::cwpaReply.size());
  EXPECT_TRUE(std::equal(Recorded::cwpaReply.begin(), Recorded::cwpaReply.begin() + 20, cable.sentBytes[1].begin()));
  EXPECT_EQ(cable.sentBytes[2], withClock(Recorded::hpa1, phoneAudio));

  cable.sentBytes.clear();
  const std::uint64_t phoneVideo = 0x0000000102C16CA0ull;  // the recorded NEED's clock
  AvCvrp cvrp{{avEmptyClockRef, 0x00000001135659D0ull}, phoneVideo, {}, {}};
  cvrp.payload.add(std::string("FormatDescription"), AvValue{FormatDescription::h264(1126, 2436, avcC)});
  cable.phone(cvrp);
  ASSERT_EQ(cable.sentBytes.size(), 2u);
  EXPECT_EQ(cable.sentBytes[0], Recorded::need);
  EXPECT_EQ(cable.sentBytes[1].size(), 28u);
  const auto cvrpReply = std::get<AvReply>(AvCodec::parseMessage(cable.sentBytes[1]).value());
  EXPECT_EQ(cvrpReply.correlationId, 0x00000001135659D0ull);
  EXPECT_NE(cvrpReply.asClockRef().value_or(0), 0u);

  cable.sentBytes.clear();
  cable.session->stop();
  ASSERT_EQ(cable.sentBytes.size(), 2u);
  EXPECT_EQ(cable.sentBytes[0], withClock(Recorded::hpa0, phoneAudio));
  EXPECT_EQ(cable.sentBytes[1], Recorded::hpd0);
}

// A FEED whose body cannot be read costs its picture, not the stream: it is skipped, counted,
// logged once, reported as a lost picture, and earns its NEED like any other. Only a run of
// them ends the stream as unreadable; a good FEED between them starts the run afresh.
TEST(AvHostSession, UnreadableFeedsAreSkippedUntilARunOfThem) {
  const auto unreadable = [](std::uint64_t clock) {
    AvBytes bytes = AvCodec::serialize(AvFeed{clock, frame(1), {}});
    bytes[20 + 4] = 'x';  // the sample buffer's FourCC
    return bytes;
  };
  LogCapture log;
  Cable cable;
  const auto clocks = cable.handshake();
  cable.phone(AvFeed{clocks.video, frame(1), {}});
  cable.takeSentNames();
  cable.events.clear();

  const int skippable = avUnreadableFeedsInARowLimit - 1;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < skippable; ++i) cable.session->receive(unreadable(clocks.video));
    cable.phone(AvFeed{clocks.video, frame(2 + round), {}});
  }
  EXPECT_EQ(cable.session->state(), AvSessionState::streaming);
  EXPECT_EQ(cable.session->unreadableFeeds(), 2 * skippable);
  const auto names = cable.takeSentNames();
  EXPECT_EQ(names, std::vector<std::string>(2 * (skippable + 1), "asyn need"));
  for (std::size_t i = 0; i < cable.taken.size(); ++i) EXPECT_EQ(cable.takenAt<AvNeed>(i).clockRef, deviceVideo);
  std::vector<std::string> got;
  for (const auto& e : cable.events) {
    if (const auto* lost = std::get_if<AvVideoLostEvent>(&e)) got.push_back("lost " + std::to_string(lost->unreadableFeeds));
    if (std::holds_alternative<AvVideoSampleEvent>(e)) got.push_back("picture");
  }
  std::vector<std::string> expected;
  for (int n = 1; n <= 2 * skippable; ++n) {
    expected.push_back("lost " + std::to_string(n));
    if (n % skippable == 0) expected.push_back("picture");
  }
  EXPECT_EQ(got, expected);
  const auto messages = log.messages(LogCategory::capture);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("FEED cannot be read") != std::string::npos; }),
            1);

  cable.events.clear();
  for (int i = 0; i < avUnreadableFeedsInARowLimit; ++i) cable.session->receive(unreadable(clocks.video));
  EXPECT_EQ(cable.errorKind(), AvSessionError::Kind::protocol);
  EXPECT_EQ(cable.session->state(), AvSessionState::closed);
  EXPECT_EQ(cable.eventsOf<AvVideoLostEvent>().size(), static_cast<std::size_t>(skippable));
  // While stopping, one is dropped with the pictures still in flight, without a NEED.
  Cable stopping;
  const auto stoppingClocks = stopping.handshake();
  stopping.session->stop();
  stopping.takeSentNames();
  stopping.session->receive(unreadable(stoppingClocks.video));
  EXPECT_TRUE(stopping.takeSentNames().empty());
  EXPECT_EQ(stopping.session->unreadableFeeds(), 0);
}

TEST(AvHostSession, SilencesEndTheSessionAtTheirDeadlines) {
  using Kind = AvSessionError::Kind;
  // No ping at all.
  {
    Cable cable;
    cable.loop.advance(4.999);
    EXPECT_FALSE(cable.errorKind());
    cable.loop.advance(0.001);
    EXPECT_EQ(cable.errorKind(), Kind::noPing);
    EXPECT_EQ(cable.session->state(), AvSessionState::closed);
  }
  // PING and then nothing: a locked phone or trust not given.
  {
    Cable cable;
    cable.loop.advance(1);
    cable.phone(AvPing{});
    cable.loop.advance(4.999);
    EXPECT_FALSE(cable.errorKind());
    cable.loop.advance(0.001);
    EXPECT_EQ(cable.errorKind(), Kind::noHandshake);
    // After closing, the phone's late words go unanswered.
    cable.takeSentNames();
    cable.phone(AvCwpa{{1, 11}, deviceAudio, {}});
    EXPECT_TRUE(cable.takeSentNames().empty());
  }
  // Mid-handshake, each message pushes the deadline back; any first request, known or not,
  // shows the phone trusts us, so its silence after is idleness.
  for (const AvMessage& firstRequest :
       {AvMessage{AvCwpa{{avEmptyClockRef, 11}, deviceAudio, {}}}, AvMessage{AvSyncOther{{1, 11}, FourCC("abcd"), {}}}}) {
    Cable cable;
    cable.phone(AvPing{});
    cable.loop.advance(1);
    cable.phone(firstRequest);
    cable.loop.advance(3);
    cable.phone(AvClok{{1, 12}, {}});
    cable.loop.advance(4.999);
    EXPECT_FALSE(cable.errorKind());
    cable.loop.advance(0.001);
    EXPECT_EQ(cable.errorKind(), Kind::idle);
  }
  // Mid-stream too: a live phone answers every NEED, with an empty-media sample if need be.
  {
    Cable cable;
    const auto clocks = cable.handshake();
    cable.loop.advance(4);
    cable.phone(AvFeed{clocks.video, frame(1), {}});
    cable.loop.advance(3);
    SampleBuffer stillScreen;
    stillScreen.outputPresentationTimeStamp = CMTime{2, 60, 1, 0};
    cable.phone(AvFeed{clocks.video, stillScreen, {}});
    cable.loop.advance(4.999);
    EXPECT_FALSE(cable.errorKind());
    EXPECT_EQ(cable.session->state(), AvSessionState::streaming);
    cable.loop.advance(0.001);
    EXPECT_EQ(cable.errorKind(), Kind::idle);
  }
  // A session never started keeps no timer.
  {
    ManualLoop loop;
    auto session = AvHostSession::create(loop, {}, {});
    loop.advance(60);
    EXPECT_EQ(session->state(), AvSessionState::awaitingPing);
    EXPECT_EQ(loop.pendingCount(), 0u);
  }
}

TEST(AvHostSession, StopAsksAudioThenVideoToStopAndClosesOnceThePhoneReleasedItsClocks) {
  Cable cable;
  const auto clocks = cable.handshake();
  cable.phone(AvFeed{clocks.video, frame(1), {}});
  cable.takeSentNames();
  cable.events.clear();

  cable.session->stop();
  EXPECT_EQ(cable.session->state(), AvSessionState::stopping);
  EXPECT_EQ(cable.takeSentNames(), (std::vector<std::string>{"asyn hpa0", "asyn hpd0"}));
  EXPECT_EQ(cable.takenAt<AvHpa0>(0).clockRef, deviceAudio);
  EXPECT_EQ(cable.takenAt<AvHpd0>(1).clockRef, avEmptyClockRef);

  // Frames still in flight are dropped and earn no NEED.
  cable.phone(AvFeed{clocks.video, frame(2), {}});
  EXPECT_TRUE(cable.takeSentNames().empty());
  EXPECT_TRUE(cable.events.empty());

  cable.phone(AvStop{{clocks.video, 21}, {}});
  EXPECT_EQ(cable.takeSentNames(), std::vector<std::string>{"rply"});
  EXPECT_EQ(cable.takenAt<AvReply>(0), AvReply::empty(21));
  EXPECT_EQ(cable.session->state(), AvSessionState::stopping);
  cable.phone(AvRels{clocks.video, {}});
  EXPECT_EQ(cable.session->state(), AvSessionState::closed);
  ASSERT_EQ(cable.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AvStoppedEvent>(cable.events[0]));
  // The stop deadline is gone with the session's end.
  cable.loop.advance(60);
  EXPECT_EQ(cable.events.size(), 1u);
}

TEST(AvHostSession, StopEndsEvenWhenThePhoneDoesNotAnswer) {
  const struct {
    const char* name;
    int messagesBeforeStop;  // 0: nothing, 1: ping only, 2: the whole handshake
    double closesAfter;      // seconds after stop()
    std::vector<std::string> sent;
  } cases[] = {
      {"before the ping", 0, 0, {}},
      {"after the ping", 1, 0, {}},
      {"mid-stream", 2, 2.0, {"asyn hpa0", "asyn hpd0"}},
  };
  for (const auto& c : cases) {
    Cable cable;
    if (c.messagesBeforeStop == 1) cable.phone(AvPing{});
    if (c.messagesBeforeStop == 2) cable.handshake();
    cable.takeSentNames();
    cable.session->stop();
    EXPECT_EQ(cable.takeSentNames(), c.sent) << c.name;
    if (c.closesAfter > 0) {
      cable.loop.advance(c.closesAfter - 0.001);
      EXPECT_EQ(cable.session->state(), AvSessionState::stopping) << c.name;
      cable.loop.advance(0.001);
    }
    EXPECT_EQ(cable.session->state(), AvSessionState::closed) << c.name;
    EXPECT_EQ(cable.eventsOf<AvStoppedEvent>().size(), 1u) << c.name;
    EXPECT_FALSE(cable.errorKind()) << c.name;
  }
}

TEST(AvHostSession, ThePhoneStoppingItsVideoEndsTheStream) {
  Cable cable;
  const auto clocks = cable.handshake();
  cable.phone(AvFeed{clocks.video, frame(1), {}});
  cable.takeSentNames();
  // A STOP for another clock is answered and changes nothing.
  cable.phone(AvStop{{clocks.audio, 30}, {}});
  EXPECT_EQ(cable.session->state(), AvSessionState::streaming);
  cable.phone(AvStop{{clocks.video, 31}, {}});
  EXPECT_EQ(cable.takeSentNames(), (std::vector<std::string>{"rply", "rply"}));
  EXPECT_EQ(cable.takenAt<AvReply>(1), AvReply::empty(31));
  EXPECT_EQ(cable.session->state(), AvSessionState::closed);
  EXPECT_EQ(cable.eventsOf<AvStoppedEvent>().size(), 1u);
}

TEST(AvHostSession, FaultsCloseWithTheirKind) {
  using Kind = AvSessionError::Kind;
  AvBytes badLength{4, 0, 0, 0, 'g', 'n', 'i', 'p'};
  AvBytes unreadableCwpa = AvCodec::serialize(AvCwpa{{1, 11}, deviceAudio, {}});
  unreadableCwpa.resize(unreadableCwpa.size() - 4);
  unreadableCwpa[0] = static_cast<std::uint8_t>(unreadableCwpa.size());
  const struct {
    const char* name;
    AvBytes bytes;
    Kind kind;
  } cases[] = {{"length under a header", badLength, Kind::framing},
               {"cwpa cut short", unreadableCwpa, Kind::protocol}};
  for (const auto& c : cases) {
    Cable cable;
    cable.phone(AvPing{});
    cable.takeSentNames();
    cable.session->receive(c.bytes);
    EXPECT_EQ(cable.errorKind(), c.kind) << c.name;
    EXPECT_EQ(cable.session->state(), AvSessionState::closed) << c.name;
    // Nothing more goes out or comes up, however long the phone talks or waits.
    cable.phone(AvCwpa{{1, 12}, deviceAudio, {}});
    cable.loop.advance(60);
    EXPECT_TRUE(cable.takeSentNames().empty()) << c.name;
    EXPECT_EQ(cable.events.size(), 1u) << c.name;
  }

  Cable lost;
  lost.handshake();
  lost.session->transportLost();
  EXPECT_EQ(lost.errorKind(), Kind::transportLost);
  EXPECT_EQ(lost.session->state(), AvSessionState::closed);

  // Losing the cable while stopping is the end that was asked for.
  Cable stopping;
  stopping.handshake();
  stopping.session->stop();
  stopping.session->transportLost();
  EXPECT_FALSE(stopping.errorKind());
  EXPECT_EQ(stopping.eventsOf<AvStoppedEvent>().size(), 1u);
}

TEST(AvHostSession, UnknownOrUnreadableNoticesAreLoggedOnceAndIgnored) {
  LogCapture log;
  Cable cable;
  const auto clocks = cable.handshake();
  cable.takeSentNames();
  AvBytes unreadableSrat = AvCodec::serialize(AvSrat{clocks.video, 1, 1, CMTime{}, {}});
  unreadableSrat.resize(unreadableSrat.size() - 8);
  unreadableSrat[0] = static_cast<std::uint8_t>(unreadableSrat.size());
  for (int i = 0; i < 3; ++i) {
    cable.phone(AvAsynOther{clocks.video, FourCC("wxyz"), {1, 2}});
    cable.session->receive(unreadableSrat);
    cable.phone(AvSyncOther{{clocks.video, std::uint64_t(40 + i)}, FourCC("qrst"), {}});
  }
  // Unknown requests are answered all the same, so that the phone does not wait.
  EXPECT_EQ(cable.takeSentNames(), (std::vector<std::string>{"rply", "rply", "rply"}));
  EXPECT_EQ(cable.takenAt<AvReply>(2), AvReply::empty(42));
  EXPECT_EQ(cable.session->state(), AvSessionState::handshake);
  EXPECT_FALSE(cable.errorKind());
  const auto messages = log.messages(LogCategory::capture);
  const auto count = [&](std::string_view part) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const std::string& m) { return m.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("asyn wxyz"), 1);
  EXPECT_EQ(count("asyn srat"), 1);
  EXPECT_EQ(count("sync qrst"), 1);
}

TEST(AvHostSession, BytesCutAnywhereGiveTheSameConversation) {
  // The whole phone side as one byte stream, fed whole and then one byte at a time.
  const auto phoneBytes = [](std::uint64_t hostVideo) {
    AvBytes all;
    AvCvrp cvrp{{avEmptyClockRef, 13}, deviceVideo, {}, {}};
    cvrp.payload.add(std::string("FormatDescription"), AvValue{FormatDescription::h264(1126, 2436, avcC)});
    const AvMessage script[] = {AvPing{}, AvCwpa{{avEmptyClockRef, 11}, deviceAudio, {}}, cvrp,
                                AvFeed{hostVideo, frame(1), {}}, AvFeed{hostVideo, frame(2), {}}};
    for (const auto& m : script) {
      const auto bytes = AvCodec::serialize(m);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  };
  Cable whole;
  whole.session->receive(phoneBytes(0));
  const auto hostVideo = std::get<AvReply>(whole.sent.at(5)).asClockRef().value();
  Cable wholeAgain;
  wholeAgain.session->receive(phoneBytes(hostVideo));
  Cable byByte;
  const auto bytes = phoneBytes(hostVideo);
  for (auto b : bytes) byByte.session->receive(std::span(&b, 1));
  EXPECT_EQ(byByte.sent, wholeAgain.sent);
  EXPECT_EQ(byByte.eventsOf<AvVideoSampleEvent>().size(), 2u);
  EXPECT_EQ(byByte.session->state(), AvSessionState::streaming);
}

// A phone on a synchronous link answers each NEED from inside the host's send, while the host
// is still reading the read that earned it; its answers queue behind what it sent before.
TEST(AvHostSession, APhoneThatAnswersAtOnceIsHeardInOrder) {
  ManualLoop loop;
  std::shared_ptr<AvHostSession> session;
  std::uint64_t hostVideo = 0;
  std::int64_t nextFrame = 10;
  std::vector<std::int64_t> shown;
  session = AvHostSession::create(
      loop, {},
      {[&](AvBytes bytes) {
         const auto m = AvCodec::parseMessage(bytes).value();
         if (const auto* r = std::get_if<AvReply>(&m); r && r->correlationId == 13) hostVideo = *r->asClockRef();
         if (std::holds_alternative<AvNeed>(m) && nextFrame < 15) {
           session->receive(AvCodec::serialize(AvFeed{hostVideo, frame(nextFrame++), {}}));
         }
       },
       [&](const AvSessionEvent& e) {
         if (const auto* v = std::get_if<AvVideoSampleEvent>(&e)) shown.push_back(v->sample.timing[0].presentationTimeStamp.value);
         if (const auto* err = std::get_if<AvErrorEvent>(&e)) ADD_FAILURE() << err->error.text;
       }});
  session->start();
  AvBytes all;
  AvCvrp cvrp{{avEmptyClockRef, 13}, deviceVideo, {}, {}};
  // Two frames already on their way after the CVRP, in the same read: the answers come after.
  const AvMessage script[] = {AvPing{}, AvCwpa{{1, 11}, deviceAudio, {}}, cvrp,
                              AvFeed{0x7F0000001010ull, frame(1), {}}, AvFeed{0x7F0000001010ull, frame(2), {}}};
  for (const auto& m : script) {
    const auto b = AvCodec::serialize(m);
    all.insert(all.end(), b.begin(), b.end());
  }
  session->receive(all);
  EXPECT_EQ(shown, (std::vector<std::int64_t>{1, 2, 10, 11, 12, 13, 14}));
  EXPECT_EQ(session->state(), AvSessionState::streaming);
}

TEST(AvHostSession, CallbacksMayStopOrDropTheSession) {
  // The owner stops from inside the first frame's event, and drops its reference there.
  ManualLoop loop;
  std::vector<AvMessage> sent;
  int stopped = 0;
  std::shared_ptr<AvHostSession> session;
  session = AvHostSession::create(loop, {},
                                  {[&](AvBytes b) { sent.push_back(AvCodec::parseMessage(b).value()); },
                                   [&](const AvSessionEvent& e) {
                                     if (std::holds_alternative<AvVideoSampleEvent>(e)) {
                                       session->stop();
                                       session->transportLost();
                                       session.reset();
                                     }
                                     if (std::holds_alternative<AvStoppedEvent>(e)) ++stopped;
                                   }});
  session->start();
  std::weak_ptr<AvHostSession> watch = session;
  AvBytes all;
  AvCvrp cvrp{{avEmptyClockRef, 13}, deviceVideo, {}, {}};
  const AvMessage script[] = {AvPing{}, AvCwpa{{1, 11}, deviceAudio, {}}, cvrp, AvFeed{7, frame(1), {}},
                              AvFeed{7, frame(2), {}}};
  for (const auto& m : script) {
    const auto b = AvCodec::serialize(m);
    all.insert(all.end(), b.begin(), b.end());
  }
  session->receive(all);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(stopped, 1);
  loop.advance(10);  // timers of a session that is gone do nothing
}

}  // namespace
}  // namespace vantel
