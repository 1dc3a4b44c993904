// Random conversations between a phone and the host session, checked after every step: the
// host answers every request exactly once and by its correlation while the stream is open,
// sends nothing once closed and ends exactly once, asks for audio once (HPA1) whether it is
// played or not and reports it only when it is, stops only what it started, asks for frames (NEED) only on the
// phone's video clock and never while stopping, and reports only frames that carry data.
// Deterministic: a fixed seed per sequence; a failure names the seed and the step.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/runtime/manual_loop.hpp"
#include "core/usbav/av_codec.hpp"
#include "core/usbav/av_host_session.hpp"

namespace vantel {
namespace {

constexpr std::uint64_t deviceAudio = 0xA0D10;
constexpr std::uint64_t deviceVideo = 0xB1DE0;
const AvBytes avcC{0x01, 0x64, 0x00, 0x20, 0xFF, 0xE1, 0x00, 0x02, 0x67, 0x64, 0x01, 0x00, 0x02, 0x68, 0xEE};

struct Conversation {
  explicit Conversation(std::uint32_t seed) : random(seed) {
    options.wantAudio = seed % 2 == 0;
    session = AvHostSession::create(loop, options,
                                    {[this](AvBytes bytes) {
                                       auto parsed = AvCodec::parseMessage(bytes);
                                       ASSERT_TRUE(parsed.ok()) << parsed.error().text;
                                       sent.push_back(std::move(parsed).value());
                                     },
                                     [this](const AvSessionEvent& e) { events.push_back(e); }});
    session->start();
  }

  std::uint64_t hostClock(std::uint64_t byCorrelation) const {
    const auto it = clocksByCorrelation.find(byCorrelation);
    return it == clocksByCorrelation.end() ? 0 : it->second;
  }

  SampleBuffer sample(bool withData, bool newFormat) {
    SampleBuffer s;
    s.timing = {{CMTime{1, 60, 1, 0}, CMTime{pts, 60, 1, 0}, CMTime{pts, 60, 1, 0}}};
    pts += 1 - static_cast<std::int64_t>(random() % 3);  // sometimes back, sometimes negative
    if (withData) s.data = {0, 0, 0, 2, 0x65, 0x88};
    if (newFormat) s.formatDescription = FormatDescription::h264(1126 + random() % 2 * 1310, 2436, avcC);
    return s;
  }

  // A message the phone might send, well-formed, from the whole protocol.
  AvMessage phoneMessage() {
    const auto corr = ++correlation;
    const std::uint64_t video = hostClock(videoCorrelation);
    const std::uint64_t audio = hostClock(audioCorrelation);
    switch (random() % 19) {
      case 0: return AvPing{};
      case 1: audioCorrelation = corr; return AvCwpa{{avEmptyClockRef, corr}, deviceAudio, {}};
      case 2: return AvAfmt{{audio, corr}, AudioStreamBasicDescription::lpcm48kStereo16(), {}};
      case 3: {
        videoCorrelation = corr;
        AvCvrp cvrp{{avEmptyClockRef, corr}, deviceVideo, {}, {}};
        cvrp.payload.add(std::string("FormatDescription"), AvValue{FormatDescription::h264(1126, 2436, avcC)});
        return cvrp;
      }
      case 4: return AvClok{{video, corr}, {}};
      case 5: return AvTime{{video, corr}, {}};
      case 6: return AvSkew{{audio, corr}, {}};
      case 7: return AvGo{{video, corr}, 1, {}};
      case 8: return AvStop{{random() % 8 == 0 ? video : audio, corr}, {}};  // the phone rarely ends it
      case 9: return AvSyncOther{{video, corr}, FourCC("abcd"), {1}};
      case 10:
      case 11:
      case 12: return AvFeed{video, sample(random() % 4 != 0, random() % 5 == 0), {}};
      case 13: return AvEat{audio, sample(random() % 4 != 0, false), {}};
      case 14: return AvRels{random() % 2 ? video : audio, {}};
      case 15: return AvSprp{video, AvEntry{std::string("RenderEmptyMedia"), AvValue{false}}, {}};
      case 16: return AvTbas{video, 0x99, {}};
      case 17: return AvAsynOther{video, FourCC("wxyz"), {}};
      default: return AvNeed{deviceVideo, {}};  // the host's own kind, from the phone
    }
  }

  ManualLoop loop;
  AvSessionOptions options;
  std::mt19937 random;
  std::shared_ptr<AvHostSession> session;
  std::vector<AvMessage> sent;
  std::vector<AvSessionEvent> events;
  std::map<std::uint64_t, std::uint64_t> clocksByCorrelation;
  std::uint64_t correlation = 100, audioCorrelation = 0, videoCorrelation = 0;
  std::int64_t pts = 0;
};

TEST(AvHostSessionModel, RandomConversationsKeepTheHostsRules) {
  std::map<AvSessionState, int> reached;  // steps taken from each state, so the walk is known to go deep
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    Conversation run(seed);
    // Most phones open the stream; some never do.
    if (seed % 8 != 0) run.session->receive(AvCodec::serialize(AvPing{}));
    int terminalEvents = 0;
    bool hpd1 = false, hpa1 = false, hpd0 = false, hpa0 = false;
    std::uint64_t knownVideoClock = 0;
    for (int step = 0; step < 80; ++step) {
      std::ostringstream where;
      where << "seed " << seed << " step " << step;
      const auto before = run.session->state();
      ++reached[before];
      run.sent.clear();
      run.events.clear();

      const auto choice = run.random() % 60;
      std::optional<AvMessage> said;
      if (choice < 48) {
        said = run.phoneMessage();
        const auto bytes = AvCodec::serialize(*said);
        // Cut anywhere, as USB reads do.
        std::size_t at = 0;
        while (at < bytes.size()) {
          const auto n = std::min<std::size_t>(bytes.size() - at, 1 + run.random() % (bytes.size() + 4));
          run.session->receive(std::span(bytes).subspan(at, n));
          at += n;
        }
      } else if (choice < 56) {
        run.loop.advance((run.random() % 3000) / 1000.0);
      } else if (choice < 59) {
        run.session->stop();
      } else {
        run.session->transportLost();
      }
      const auto after = run.session->state();

      // Nothing leaves, and nothing is reported, once closed.
      if (before == AvSessionState::closed) {
        EXPECT_TRUE(run.sent.empty()) << where.str();
        EXPECT_TRUE(run.events.empty()) << where.str();
      }
      for (const auto& e : run.events) {
        if (std::holds_alternative<AvStoppedEvent>(e) || std::holds_alternative<AvErrorEvent>(e)) ++terminalEvents;
      }
      EXPECT_LE(terminalEvents, 1) << where.str();
      EXPECT_EQ(terminalEvents == 1, after == AvSessionState::closed) << where.str();

      // Every request is answered once, by its correlation, while the stream is open.
      const auto* sync = said ? std::visit(
                                    [](const auto& m) -> const AvSyncHeader* {
                                      if constexpr (requires { m.sync; }) return &m.sync; else return nullptr;
                                    },
                                    *said)
                              : nullptr;
      std::vector<std::uint64_t> replies;
      for (const auto& m : run.sent) {
        if (const auto* r = std::get_if<AvReply>(&m)) {
          replies.push_back(r->correlationId);
          if (const auto clock = r->asClockRef()) run.clocksByCorrelation[r->correlationId] = *clock;
        }
      }
      const bool open = before == AvSessionState::handshake || before == AvSessionState::streaming ||
                        before == AvSessionState::stopping;
      if (sync && open) {
        EXPECT_EQ(replies, std::vector<std::uint64_t>{sync->correlationId}) << where.str();
      } else {
        EXPECT_TRUE(replies.empty()) << where.str();
      }
      if (said && std::holds_alternative<AvCvrp>(*said) && open) knownVideoClock = deviceVideo;

      // The order hosts that phones stream to keep: HPD1, CWPA's answer, HPA1 on the first
      // CWPA; the first NEED before CVRP's answer.
      std::vector<std::size_t> kinds;
      for (const auto& m : run.sent) kinds.push_back(m.index());
      const auto kindOf = [](const AvMessage& m) { return m.index(); };
      if (said && open && before != AvSessionState::stopping && after != AvSessionState::closed) {
        if (std::holds_alternative<AvCwpa>(*said) && !hpd1) {
          EXPECT_EQ(kinds, (std::vector<std::size_t>{kindOf(AvHpd1{}), kindOf(AvReply{}), kindOf(AvHpa1{})}))
              << where.str();
        }
        if (std::holds_alternative<AvCvrp>(*said)) {
          EXPECT_EQ(kinds, (std::vector<std::size_t>{kindOf(AvNeed{}), kindOf(AvReply{})})) << where.str();
        }
      }

      for (const auto& m : run.sent) {
        if (std::holds_alternative<AvHpd1>(m)) {
          EXPECT_FALSE(hpd1) << where.str() << ": a second HPD1";
          hpd1 = true;
        }
        if (std::holds_alternative<AvHpa1>(m)) {
          EXPECT_FALSE(hpa1) << where.str() << ": a second HPA1";
          EXPECT_EQ(std::get<AvHpa1>(m).clockRef, deviceAudio) << where.str();
          hpa1 = true;
        }
        if (std::holds_alternative<AvHpa0>(m)) {
          EXPECT_TRUE(hpa1 && !hpa0) << where.str() << ": HPA0 for audio not started, or twice";
          hpa0 = true;
        }
        if (std::holds_alternative<AvHpd0>(m)) {
          EXPECT_TRUE(hpd1 && !hpd0) << where.str() << ": HPD0 for video not started, or twice";
          hpd0 = true;
        }
        if (const auto* need = std::get_if<AvNeed>(&m)) {
          EXPECT_EQ(need->clockRef, knownVideoClock) << where.str();
          EXPECT_NE(before, AvSessionState::stopping) << where.str() << ": NEED while stopping";
        }
      }
      for (const auto& e : run.events) {
        if (const auto* v = std::get_if<AvVideoSampleEvent>(&e)) {
          EXPECT_FALSE(v->sample.isEmptyMedia()) << where.str();
          EXPECT_EQ(after == AvSessionState::streaming || after == AvSessionState::closed, true) << where.str();
        }
        if (std::holds_alternative<AvAudioSampleEvent>(e)) {
          EXPECT_TRUE(run.options.wantAudio) << where.str();
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
    // Losing the cable always ends it.
    run.session->transportLost();
    EXPECT_EQ(run.session->state(), AvSessionState::closed) << "seed " << seed;
  }
  EXPECT_GT(reached[AvSessionState::handshake], 500);
  EXPECT_GT(reached[AvSessionState::streaming], 2000);
  EXPECT_GT(reached[AvSessionState::stopping], 300);
}

}  // namespace
}  // namespace vantel
