#include "sim/phone_screen_stream.hpp"

#include <map>
#include <optional>
#include <variant>

#include "core/runtime/log.hpp"
#include "core/usbav/av_codec.hpp"
#include "core/usbav/av_framer.hpp"
#include "core/usbav/av_message.hpp"
#include "sim/test_tone.hpp"

namespace vantel {
namespace {

// The phone's own clocks; the host never makes these, so any fixed numbers do.
constexpr std::uint64_t deviceAudioClock = 0x0000000113C2A010;
constexpr std::uint64_t deviceVideoClock = 0x0000000113C2B020;
constexpr std::uint64_t timebase = 0x0000000113C2C030;
constexpr double audioBufferSeconds = 0.02;
constexpr double skewSeconds = 1.0;
constexpr double negativeStart = -2.0;
// NEEDs the phone keeps in hand at most: a host that sends more gets no larger burst.
constexpr int creditLimit = 8;

enum class Asked { cwpa, afmt, cvrp, clok, time, go, skew, stop };

void sendTo(MemoryUsbPhone& end, const AvMessage& message) { end.send(AvCodec::serialize(message)); }

CMTime timeAt(double seconds) { return CMTime::fromNanoseconds(static_cast<std::int64_t>(seconds * 1e9)); }

}  // namespace

// One claim of the interface by the host, from PING to release.
struct PhoneScreenStream::Stream {
  AvFramer framer;
  bool mute = false;  // trust not given, a refused restart, or the host spoke nonsense
  bool hostPinged = false;
  std::uint64_t nextCorrelation = 0x0000000113573DE0;
  std::map<std::uint64_t, Asked> asked;
  std::uint64_t hostAudioClock = 0;
  std::uint64_t hostVideoClock = 0;
  std::uint64_t hostClock = 0;  // the one CLOK made: TIME, go! and SKEW name it
  bool videoWanted = false;     // HPD1 came, HPD0 not yet
  bool audioWanted = false;     // HPA1 came, HPA0 not yet
  bool formatAnswered = false;  // AFMT's reply came
  bool handshakeDone = false;
  bool stopping = false;
  int credits = 0;
  Instant origin{};
  std::uint64_t feedsSent = 0;

  std::shared_ptr<H264Encoder> encoder;  // used where pictures are encoded, one frame at a time
  bool encoding = false;                  // a frame is at the encoder
  std::optional<H264AccessUnit> encoded;  // the next FEED's picture; the first is CVRP's format
  std::shared_ptr<const H264StreamFormat> announced;
  TestTone tone;
  bool audioFormatSent = false;
};

std::shared_ptr<PhoneScreenStream> PhoneScreenStream::create(Executor& executor, std::shared_ptr<MemoryUsbPhone> end,
                                                             FrameSource frames, PhoneStreamOptions options) {
  if (auto probe = H264Encoder::create(); auto* reason = std::get_if<std::string>(&probe)) {
    Log::capture().error("Virtual phone: no USB screen stream: {}", *reason);
    return nullptr;
  }
  std::shared_ptr<PhoneScreenStream> stream(
      new PhoneScreenStream(executor, std::move(end), std::move(frames), nullptr, std::move(options)));
  stream->attach();
  return stream;
}

std::shared_ptr<PhoneScreenStream> PhoneScreenStream::create(Executor& executor, std::shared_ptr<MemoryUsbPhone> end,
                                                             UnitSource units, PhoneStreamOptions options) {
  std::shared_ptr<PhoneScreenStream> stream(
      new PhoneScreenStream(executor, std::move(end), nullptr, std::move(units), std::move(options)));
  stream->attach();
  return stream;
}

PhoneScreenStream::PhoneScreenStream(Executor& executor, std::shared_ptr<MemoryUsbPhone> end, FrameSource frames,
                                     UnitSource units, PhoneStreamOptions options)
    : executor_(executor),
      end_(std::move(end)),
      frames_(std::move(frames)),
      units_(std::move(units)),
      options_(options),
      faults_(options.faults) {}

void PhoneScreenStream::encode(std::shared_ptr<const Frame> frame, Encoded done) {
  auto& stream = *stream_;
  if (options_.encoding == nullptr) {
    done(stream.encoder->encode(*frame));
    return;
  }
  stream.encoding = true;
  options_.encoding->post([weak = weak_from_this(), executor = &executor_, generation = generation_,
                           encoder = stream.encoder, frame = std::move(frame), done = std::move(done)]() mutable {
    auto unit = encoder->encode(*frame);
    executor->post([weak, generation, unit = std::move(unit), done = std::move(done)]() mutable {
      auto self = weak.lock();
      // The stream it was for has ended: the picture goes with it.
      if (!self || generation != self->generation_ || !self->stream_) return;
      self->stream_->encoding = false;
      done(std::move(unit));
    });
  });
}

// The end may outlive this phone (the bus keeps it): nothing more is posted for it.
PhoneScreenStream::~PhoneScreenStream() { end_->detach(); }

void PhoneScreenStream::attach() {
  std::weak_ptr<PhoneScreenStream> weak = weak_from_this();
  MemoryUsbPhoneListener listener;
  listener.hostBytes = [weak](std::vector<std::uint8_t> bytes) {
    if (auto self = weak.lock()) self->hostBytes(bytes);
  };
  listener.opened = [weak] {
    if (auto self = weak.lock()) self->opened();
  };
  listener.closed = [weak] {
    if (auto self = weak.lock()) self->closed();
  };
  // Switching configurations re-enumerates the phone: whatever stream there was is gone.
  listener.modeSwitched = [weak](bool) {
    if (auto self = weak.lock()) self->closed();
  };
  end_->attach(executor_, std::move(listener));
}

void PhoneScreenStream::setFaults(PhoneStreamFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

PhoneStreamFaults PhoneScreenStream::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void PhoneScreenStream::setFeedObserver(FeedObserver observer) {
  std::lock_guard lock(mutex_);
  feedObserver_ = std::move(observer);
}

PhoneStreamStats PhoneScreenStream::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

template <class Change>
void PhoneScreenStream::updateStats(Change change) {
  std::lock_guard lock(mutex_);
  change(stats_);
}

void PhoneScreenStream::unplug() {
  end_->unplug();
  // The stream's end arrives through `closed` if the host had it open; the plug's memory goes now.
  executor_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->closed();
  });
}

void PhoneScreenStream::plug() {
  executor_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->streamedThisPlug_ = false;
  });
  end_->plug();
}

void PhoneScreenStream::opened() {
  ++generation_;
  stream_ = std::make_unique<Stream>();
  stream_->origin = executor_.now();
  updateStats([](PhoneStreamStats& s) {
    ++s.opened;
    s.streaming = s.audio = false;
  });
  const auto faults = this->faults();
  // A phone refusing a second stream in the same plug does not even open it.
  if (faults.refuseRestart && streamedThisPlug_) {
    Log::capture().info("Virtual phone: no second stream before a replug");
    stream_->mute = true;
    return;
  }
  // The phone speaks first. Locked or untrusting, it says no more.
  stream_->mute = faults.trustNotGiven;
  if (stream_->mute) Log::capture().info("Virtual phone: PING, then silence");
  end_->send(AvCodec::serialize(AvPing{}));
}

void PhoneScreenStream::closed() {
  if (!stream_) return;
  ++generation_;
  stream_.reset();
  updateStats([](PhoneStreamStats& s) { s.streaming = s.audio = false; });
}

void PhoneScreenStream::hostBytes(const std::vector<std::uint8_t>& bytes) {
  if (!stream_ || stream_->mute) return;
  auto& stream = *stream_;
  std::vector<AvMessage> messages;
  const bool framed = stream.framer.push(bytes, [&](std::span<const std::uint8_t> message) {
    auto parsed = AvCodec::parseMessage(message);
    if (!parsed) {
      Log::capture().error("Virtual phone: unreadable message from the host: {}", parsed.error().text);
      stream.mute = true;
      return;
    }
    messages.push_back(std::move(parsed).value());
  });
  if (!framed) {
    Log::capture().error("Virtual phone: the host's bytes cannot be framed any more");
    stream.mute = true;
  }

  const auto send = [&](const AvMessage& message) { sendTo(*end_, message); };
  const auto ask = [&](Asked what, auto request) {
    request.sync.correlationId = stream.nextCorrelation++;
    stream.asked[request.sync.correlationId] = what;
    send(AvMessage{request});
  };

  for (auto& message : messages) {
    if (stream_ == nullptr || stream.mute) return;
    if (std::holds_alternative<AvPing>(message)) {
      if (stream.hostPinged) continue;
      stream.hostPinged = true;
      AvCwpa cwpa;
      cwpa.deviceClockRef = deviceAudioClock;
      ask(Asked::cwpa, cwpa);
    } else if (std::holds_alternative<AvHpd1>(message)) {
      if (stream.videoWanted) continue;
      stream.videoWanted = true;
      startVideo();
    } else if (std::holds_alternative<AvHpa1>(message)) {
      // Sound is for a host that answered CWPA, asked on the clock the phone named there.
      if (stream.audioWanted || stream.hostAudioClock == 0) continue;
      if (std::get<AvHpa1>(message).clockRef != deviceAudioClock) continue;
      stream.audioWanted = true;
      AvAfmt afmt;
      afmt.sync.clockRef = stream.hostAudioClock;
      afmt.format = AudioStreamBasicDescription::lpcm48kStereo16();
      ask(Asked::afmt, afmt);
    } else if (std::holds_alternative<AvHpa0>(message)) {
      stream.audioWanted = false;
      updateStats([](PhoneStreamStats& s) { s.audio = false; });
    } else if (std::holds_alternative<AvHpd0>(message)) {
      if (!stream.videoWanted || stream.stopping) continue;
      stream.videoWanted = false;
      stream.stopping = true;
      updateStats([](PhoneStreamStats& s) {
        s.streaming = false;
        ++s.stops;
      });
      if (stream.hostVideoClock != 0) {
        AvStop stop;
        stop.sync.clockRef = stream.hostVideoClock;
        ask(Asked::stop, stop);
      }
    } else if (std::holds_alternative<AvNeed>(message)) {
      if (std::get<AvNeed>(message).clockRef != deviceVideoClock) continue;
      stream.credits = std::min(stream.credits + 1, creditLimit);
      updateStats([](PhoneStreamStats& s) { ++s.needs; });
    } else if (const auto* reply = std::get_if<AvReply>(&message)) {
      const auto found = stream.asked.find(reply->correlationId);
      if (found == stream.asked.end()) continue;
      const Asked what = found->second;
      stream.asked.erase(found);
      switch (what) {
        case Asked::cwpa:
          stream.hostAudioClock = reply->asClockRef().value_or(0);
          break;
        case Asked::afmt:
          stream.formatAnswered = true;
          break;
        case Asked::cvrp: {
          stream.hostVideoClock = reply->asClockRef().value_or(0);
          if (stream.hostVideoClock == 0) break;
          for (const auto& [key, value] : {std::pair{"ObeyEmptyMediaMarkers", true}, std::pair{"RenderEmptyMedia", false}}) {
            AvSprp property;
            property.clockRef = stream.hostVideoClock;
            property.property = AvEntry{std::string(key), AvValue{value}};
            send(AvMessage{property});
          }
          send(AvMessage{AvTbas{stream.hostVideoClock, timebase, {}}});
          AvSrat rate;
          rate.clockRef = stream.hostVideoClock;
          rate.rate = 1;
          rate.anchorRate = 1;
          rate.time = timeAt(0);
          send(AvMessage{rate});
          AvClok clok;
          clok.sync.clockRef = stream.hostVideoClock;
          ask(Asked::clok, clok);
          break;
        }
        case Asked::clok: {
          stream.hostClock = reply->asClockRef().value_or(0);
          if (stream.hostClock == 0) break;
          for (int i = 0; i < 2; ++i) {
            AvTime time;
            time.sync.clockRef = stream.hostClock;
            ask(Asked::time, time);
          }
          AvGo go;
          go.sync.clockRef = stream.hostClock;
          ask(Asked::go, go);
          break;
        }
        case Asked::go:
          if (!stream.handshakeDone) {
            stream.handshakeDone = true;
            streamedThisPlug_ = true;
            const auto generation = generation_;
            updateStats([](PhoneStreamStats& s) {
              ++s.handshakes;
              s.streaming = true;
            });
            executor_.post([weak = weak_from_this(), generation] {
              if (auto self = weak.lock()) self->frameTick(generation);
            });
            executor_.postAfter(audioBufferSeconds, [weak = weak_from_this(), generation] {
              if (auto self = weak.lock()) self->audioTick(generation);
            });
            executor_.postAfter(skewSeconds, [weak = weak_from_this(), generation] {
              if (auto self = weak.lock()) self->skewTick(generation);
            });
          }
          break;
        case Asked::stop:
          send(AvMessage{AvRels{stream.hostVideoClock, {}}});
          if (stream.hostClock != 0) send(AvMessage{AvRels{stream.hostClock, {}}});
          break;
        case Asked::time:
        case Asked::skew:
          break;
      }
    }
    // Everything else the host may send (its clock's answers we do not ask for, unknown
    // notices) the phone ignores, as a real one does.
  }
}

// The stream's first picture, encoded before the format can be offered: the screen now, or on a
// still screen the one last shown.
void PhoneScreenStream::startVideo() {
  auto& stream = *stream_;
  if (units_) {
    stream.encoded = units_();
    return offerVideo();
  }
  auto created = H264Encoder::create(H264Encoder::Settings{options_.frameRate});
  if (auto* encoder = std::get_if<std::unique_ptr<H264Encoder>>(&created)) stream.encoder = std::move(*encoder);
  auto frame = frames_();
  if (frame) lastFrame_ = frame;
  if (!stream.encoder || !lastFrame_) return offerVideo();
  encode(lastFrame_, [this](std::optional<H264AccessUnit> unit) {
    stream_->encoded = std::move(unit);
    offerVideo();
  });
}

// CVRP: the phone's video clock and the format of its first picture.
void PhoneScreenStream::offerVideo() {
  auto& stream = *stream_;
  if (stream.mute || !stream.videoWanted) return;
  if (!stream.encoded) {
    Log::capture().error("Virtual phone: no picture to stream");
    stream.mute = true;
    return;
  }
  stream.announced = stream.encoded->format;
  AvCvrp cvrp;
  cvrp.deviceClockRef = deviceVideoClock;
  cvrp.payload.add(std::string("PreparedQueueHighWaterLevel"), AvValue{AvNumber::int32(5)});
  cvrp.payload.add(std::string("PreparedQueueLowWaterLevel"), AvValue{AvNumber::int32(3)});
  const auto& format = *stream.announced;
  cvrp.payload.add(std::string("FormatDescription"),
                   AvValue{FormatDescription::h264(static_cast<std::uint32_t>(format.width),
                                                   static_cast<std::uint32_t>(format.height), format.avcC)});
  cvrp.sync.correlationId = stream.nextCorrelation++;
  stream.asked[cvrp.sync.correlationId] = Asked::cvrp;
  sendTo(*end_, AvMessage{cvrp});
}

void PhoneScreenStream::frameTick(std::uint64_t generation) {
  const auto send = [this](const AvMessage& message) { sendTo(*end_, message); };
  if (generation != generation_ || !stream_) return;
  // Pulled out of the bus without a word to the phone: nothing to encode for.
  if (!end_->isOpen()) return closed();
  auto& stream = *stream_;
  if (!stream.videoWanted || stream.mute) return;
  executor_.postAfter(1.0 / options_.frameRate, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->frameTick(generation);
  });
  const auto faults = this->faults();
  if (stream.credits <= 0 && !faults.ignoreNeeds) return;

  if (!stream.encoded && !stream.encoding) {
    if (units_) {
      stream.encoded = units_();
    } else if (auto frame = stream.encoder ? frames_() : nullptr) {
      lastFrame_ = frame;
      encode(std::move(frame), [this](std::optional<H264AccessUnit> unit) { stream_->encoded = std::move(unit); });
    }
  }
  std::optional<H264AccessUnit> unit = std::move(stream.encoded);
  stream.encoded.reset();
  const double seconds =
      std::chrono::duration<double>(executor_.now() - stream.origin).count() + (faults.negativeTimestamps ? negativeStart : 0);
  const auto frameDuration = timeAt(1.0 / options_.frameRate);

  // An empty-media marker: before each picture when asked to, and in place of a picture
  // when the screen is still, so that every NEED gets its answer.
  if (faults.emptyMedia || !unit) {
    SampleBuffer marker;
    marker.timing.push_back({frameDuration, timeAt(seconds), CMTime{}});
    send(AvMessage{AvFeed{stream.hostVideoClock, std::move(marker), {}}});
    updateStats([](PhoneStreamStats& s) { ++s.emptyFeeds; });
  }
  if (!unit) {
    if (stream.credits > 0) --stream.credits;
    return;
  }

  SampleBuffer sample;
  sample.outputPresentationTimeStamp = timeAt(seconds);
  sample.timing.push_back({frameDuration, timeAt(seconds), CMTime{}});
  sample.sampleCount = 1;
  sample.sampleSizes.push_back(static_cast<std::uint32_t>(unit->nalUnits.size()));
  sample.data = std::move(unit->nalUnits);
  const bool newFormat = unit->format != stream.announced;
  if (newFormat) {
    const auto& format = *unit->format;
    sample.formatDescription = FormatDescription::h264(static_cast<std::uint32_t>(format.width),
                                                       static_cast<std::uint32_t>(format.height), format.avcC);
    stream.announced = unit->format;
  }
  if (stream.credits > 0) --stream.credits;
  send(AvMessage{AvFeed{stream.hostVideoClock, std::move(sample), {}}});
  const auto number = ++stream.feedsSent;
  FeedObserver observer;
  {
    std::lock_guard lock(mutex_);
    ++stats_.feeds;
    if (newFormat) ++stats_.formatChanges;
    observer = feedObserver_;
  }
  if (observer) observer(number);
}

void PhoneScreenStream::audioTick(std::uint64_t generation) {
  const auto send = [this](const AvMessage& message) { sendTo(*end_, message); };
  if (generation != generation_ || !stream_) return;
  auto& stream = *stream_;
  if (stream.mute || stream.stopping) return;
  executor_.postAfter(audioBufferSeconds, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->audioTick(generation);
  });
  const bool flowing = stream.audioWanted && stream.formatAnswered;
  updateStats([flowing](PhoneStreamStats& s) { s.audio = flowing; });
  if (!flowing) return;

  const auto frames = static_cast<std::size_t>(TestTone::sampleRate * audioBufferSeconds);
  const double seconds = std::chrono::duration<double>(executor_.now() - stream.origin).count() +
                         (faults().negativeTimestamps ? negativeStart : 0);
  SampleBuffer sample;
  sample.outputPresentationTimeStamp = timeAt(seconds);
  sample.timing.push_back({CMTime{1, static_cast<std::uint32_t>(TestTone::sampleRate), CMTime::flagValid, 0},
                           timeAt(seconds), CMTime{}});
  sample.sampleCount = static_cast<std::uint32_t>(frames);
  sample.sampleSizes.push_back(static_cast<std::uint32_t>(TestTone::bytesPerFrame));
  sample.data = stream.tone.next(frames);
  if (!stream.audioFormatSent) {
    sample.formatDescription = FormatDescription::audio(AudioStreamBasicDescription::lpcm48kStereo16());
    stream.audioFormatSent = true;
  }
  send(AvMessage{AvEat{stream.hostAudioClock, std::move(sample), {}}});
  updateStats([](PhoneStreamStats& s) { ++s.eats; });
}

void PhoneScreenStream::skewTick(std::uint64_t generation) {
  const auto send = [this](const AvMessage& message) { sendTo(*end_, message); };
  if (generation != generation_ || !stream_) return;
  auto& stream = *stream_;
  if (stream.mute || stream.stopping) return;
  executor_.postAfter(skewSeconds, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->skewTick(generation);
  });
  if (!stream.audioWanted || stream.hostClock == 0) return;
  AvSkew skew;
  skew.sync = {stream.hostClock, stream.nextCorrelation++};
  stream.asked[skew.sync.correlationId] = Asked::skew;
  send(AvMessage{skew});
}

}  // namespace vantel
