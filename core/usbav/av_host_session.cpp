#include "core/usbav/av_host_session.hpp"

#include <cstring>

#include "core/runtime/log.hpp"
#include "core/usbav/av_codec.hpp"

namespace vantel {

namespace {

std::uint64_t nameKey(const AvMessageName& name) {
  return std::uint64_t{name.kind.code} << 32 | name.subtype.code;
}

std::string nameText(const AvMessageName& name) {
  return name.subtype.code ? name.kind.toString() + " " + name.subtype.toString() : name.kind.toString();
}

// What a message that cannot be read is called, from its header alone.
AvMessageName peekName(std::span<const std::uint8_t> bytes) {
  const auto at = [&](std::size_t offset) {
    std::uint32_t code = 0;
    if (bytes.size() >= offset + 4) std::memcpy(&code, bytes.data() + offset, 4);
    return FourCC(code);
  };
  const auto kind = at(4);
  return {kind, kind == AvFourCC::sync || kind == AvFourCC::asyn ? at(16) : FourCC()};
}

// Notices the host has no use for: one that cannot be read is not worth ending the stream.
bool isIgnoredNotice(const AvMessageName& name) {
  using namespace AvFourCC;
  return name.kind == asyn && (name.subtype == sprp || name.subtype == srat || name.subtype == tbas ||
                               name.subtype == tjmp);
}

}  // namespace

std::string_view avSessionStateName(AvSessionState state) {
  switch (state) {
    case AvSessionState::awaitingPing: return "awaitingPing";
    case AvSessionState::handshake: return "handshake";
    case AvSessionState::streaming: return "streaming";
    case AvSessionState::stopping: return "stopping";
    case AvSessionState::closed: return "closed";
  }
  return "?";
}

std::shared_ptr<AvHostSession> AvHostSession::create(Executor& executor, AvSessionOptions options,
                                                     Callbacks callbacks) {
  return std::shared_ptr<AvHostSession>(new AvHostSession(executor, std::move(options), std::move(callbacks)));
}

AvHostSession::AvHostSession(Executor& executor, AvSessionOptions options, Callbacks callbacks)
    : executor_(executor), options_(std::move(options)), callbacks_(std::move(callbacks)), clock_(executor) {}

AvHostSession::~AvHostSession() { timer_.cancel(); }

void AvHostSession::start() {
  if (started_ || state_ == AvSessionState::closed) return;
  started_ = true;
  if (state_ == AvSessionState::awaitingPing) armTimer(options_.pingTimeout);
}

void AvHostSession::receive(std::span<const std::uint8_t> bytes) {
  if (state_ == AvSessionState::closed) return;
  const auto self = shared_from_this();  // a callback may drop the owner's reference
  lastHeard_ = executor_.now();
  const bool ok = framer_.push(bytes, [this](std::span<const std::uint8_t> message) { handle(message); });
  if (!ok && state_ != AvSessionState::closed) fail(AvSessionError::Kind::framing, framer_.error()->text);
}

void AvHostSession::handle(std::span<const std::uint8_t> bytes) {
  if (state_ == AvSessionState::closed) return;
  auto parsed = AvCodec::parseMessage(bytes);
  if (!parsed) {
    const auto name = peekName(bytes);
    if (isIgnoredNotice(name)) {
      noteOnce(name, "unreadable (" + parsed.error().text + "), ignored");
      return;
    }
    if (name.kind == AvFourCC::asyn && name.subtype == AvFourCC::feed) {
      skipUnreadableFeed(parsed.error().text);
      return;
    }
    fail(AvSessionError::Kind::protocol, "cannot read " + nameText(name) + ": " + parsed.error().text);
    return;
  }
  handleMessage(std::move(parsed).value());
}

void AvHostSession::handleMessage(AvMessage&& message) {
  if (state_ == AvSessionState::awaitingPing) {
    if (!std::holds_alternative<AvPing>(message)) {
      noteOnce(avMessageName(message), "before the phone's ping, ignored");
      return;
    }
    send(AvPing{});
    state_ = AvSessionState::handshake;
    armTimer(options_.handshakeTimeout);
    return;
  }

  const auto name = avMessageName(message);
  if (name.kind == AvFourCC::sync) {
    handleSync(message);
  } else if (auto* feed = std::get_if<AvFeed>(&message)) {
    handleFeed(*feed);
  } else if (auto* eat = std::get_if<AvEat>(&message)) {
    handleEat(*eat);
  } else if (const auto* rels = std::get_if<AvRels>(&message)) {
    clock_.release(rels->clockRef);
    if (rels->clockRef == hostVideoClock_) videoReleased_ = true;
    finishStopIfDone();
  } else if (std::holds_alternative<AvSprp>(message) || std::holds_alternative<AvSrat>(message) ||
             std::holds_alternative<AvTbas>(message) || std::holds_alternative<AvTjmp>(message)) {
    // Timebase notices: the host keeps its own clocks and paces nothing on them.
  } else if (std::holds_alternative<AvPing>(message)) {
    noteOnce(name, "again, ignored");
  } else if (std::holds_alternative<AvAsynOther>(message)) {
    noteOnce(name, "of unknown type, ignored");
  } else {
    // The host's own messages (rply, hpd1, need...) have no business coming from the phone.
    noteOnce(name, "from the phone, ignored");
  }
}

void AvHostSession::handleSync(AvMessage& message) {
  // A first request after the pings shows the phone trusts us; silence from now on is idleness.
  if (!heardRequest_) {
    heardRequest_ = true;
    if (state_ == AvSessionState::handshake) armTimer(options_.idleTimeout);
  }

  if (const auto* cwpa = std::get_if<AvCwpa>(&message)) {
    // The order hosts that phones stream to keep: HPD1, the answer, then HPA1 on the clock
    // the phone just named.
    deviceAudioClock_ = cwpa->deviceClockRef;
    hostAudioClock_ = clock_.create();
    const bool starting = state_ != AvSessionState::stopping && !sentHpd1_;
    if (starting) startVideo();
    send(AvReply::clockRef(cwpa->sync.correlationId, hostAudioClock_));
    if (starting) startAudio();
  } else if (const auto* afmt = std::get_if<AvAfmt>(&message)) {
    audioFormat_ = afmt->format;
    AvDictionary answer;
    answer.add(std::string("Error"), AvValue{AvNumber::int32(0)});
    send(AvReply::dictionary(afmt->sync.correlationId, answer));
    if (options_.wantAudio) emit(AvFormatEvent{FormatDescription::audio(afmt->format)});
  } else if (const auto* cvrp = std::get_if<AvCvrp>(&message)) {
    deviceVideoClock_ = cvrp->deviceClockRef;
    hostVideoClock_ = clock_.create();
    // The first NEED goes before the answer, as hosts that phones stream to send it.
    if (state_ != AvSessionState::stopping) send(AvNeed{deviceVideoClock_, {}});
    send(AvReply::clockRef(cvrp->sync.correlationId, hostVideoClock_));
    if (state_ == AvSessionState::closed) return;
    if (const auto* format = cvrp->formatDescription()) {
      videoFormat_ = *format;
      emit(AvFormatEvent{*format});
    }
  } else if (const auto* clok = std::get_if<AvClok>(&message)) {
    send(AvReply::clockRef(clok->sync.correlationId, clock_.create()));
  } else if (const auto* time = std::get_if<AvTime>(&message)) {
    send(AvReply::time(time->sync.correlationId, clock_.now()));
  } else if (const auto* skew = std::get_if<AvSkew>(&message)) {
    send(AvReply::skew(skew->sync.correlationId, skew_.samplesPerSecond()));
  } else if (const auto* go = std::get_if<AvGo>(&message)) {
    send(AvReply::empty(go->sync.correlationId));
  } else if (const auto* stop = std::get_if<AvStop>(&message)) {
    send(AvReply::empty(stop->sync.correlationId));
    if (stop->sync.clockRef == hostVideoClock_ && hostVideoClock_ != 0) {
      videoStopped_ = true;
      // The phone ended the stream on its own.
      if (state_ == AvSessionState::handshake || state_ == AvSessionState::streaming) {
        Log::capture().notice("USB screen stream: the phone stopped the video");
        close(AvStoppedEvent{});
        return;
      }
    }
    finishStopIfDone();
  } else if (const auto* other = std::get_if<AvSyncOther>(&message)) {
    // Answered all the same, so that the phone does not wait on it.
    noteOnce(avMessageName(message), "of unknown type, answered empty");
    send(AvReply::empty(other->sync.correlationId));
  }
}

void AvHostSession::startVideo() {
  sentHpd1_ = true;
  AvDictionary display;
  display.add(std::string("Width"), AvValue{AvNumber::float64(options_.displayWidth)});
  display.add(std::string("Height"), AvValue{AvNumber::float64(options_.displayHeight)});
  AvDictionary video;
  video.add(std::string("Valeria"), AvValue{true});
  video.add(std::string("HEVCDecoderSupports444"), AvValue{true});
  video.add(std::string("DisplaySize"), AvValue{std::move(display)});
  send(AvHpd1{avEmptyClockRef, std::move(video), {}});
}

// Asked for whether the sound is played or not: phones are known to stream to hosts that ask.
void AvHostSession::startAudio() {
  if (sentHpa1_ || state_ == AvSessionState::closed) return;
  AvDictionary audio;
  audio.add(std::string("BufferAheadInterval"), AvValue{AvNumber::float64(0.07300000000000001)});
  audio.add(std::string("deviceUID"), AvValue{options_.deviceName});
  audio.add(std::string("ScreenLatency"), AvValue{AvNumber::float64(0.04)});
  audio.add(std::string("formats"), AvValue{AvCodec::serialize(AudioFormatOffer::hostLpcm48kStereo16())});
  audio.add(std::string("EDIDAC3Support"), AvValue{AvNumber::int32(0)});
  audio.add(std::string("deviceName"), AvValue{options_.deviceName});
  sentHpa1_ = true;
  send(AvHpa1{deviceAudioClock_, std::move(audio), {}});
}

void AvHostSession::enterStreaming() {
  if (state_ == AvSessionState::handshake) state_ = AvSessionState::streaming;
}

void AvHostSession::handleFeed(AvFeed& feed) {
  if (state_ == AvSessionState::stopping) return;
  unreadableFeedsInARow_ = 0;
  enterStreaming();
  // Ask for the next frame before handing this one on: the phone encodes while we decode.
  if (deviceVideoClock_ != 0) send(AvNeed{deviceVideoClock_, {}});
  if (state_ == AvSessionState::closed) return;
  if (feed.sample.formatDescription && feed.sample.formatDescription != videoFormat_) {
    videoFormat_ = feed.sample.formatDescription;
    emit(AvFormatEvent{*videoFormat_});
    if (state_ != AvSessionState::streaming) return;
  }
  if (!feed.sample.isEmptyMedia()) emit(AvVideoSampleEvent{std::move(feed.sample)});
}

// A FEED whose header is sound but whose body cannot be read: the picture is lost, not the
// stream. The phone still gets its NEED, as for any picture, so that it keeps sending.
void AvHostSession::skipUnreadableFeed(const std::string& why) {
  if (state_ == AvSessionState::awaitingPing) {
    noteOnce({AvFourCC::asyn, AvFourCC::feed}, "unreadable before the phone's ping, ignored");
    return;
  }
  if (state_ == AvSessionState::stopping) return;
  ++unreadableFeeds_;
  if (++unreadableFeedsInARow_ >= avUnreadableFeedsInARowLimit) {
    fail(AvSessionError::Kind::protocol,
         std::to_string(unreadableFeedsInARow_) + " FEEDs in a row cannot be read; the last: " + why);
    return;
  }
  if (unreadableFeeds_ == 1) {
    Log::capture().notice("USB screen stream: a FEED cannot be read ({}); skipped, the last good picture stays "
                           "until the next key frame (further ones are counted, not logged)",
                           why);
  }
  if (deviceVideoClock_ != 0) send(AvNeed{deviceVideoClock_, {}});
  if (state_ == AvSessionState::closed) return;
  emit(AvVideoLostEvent{unreadableFeeds_});
}

void AvHostSession::handleEat(AvEat& eat) {
  if (state_ == AvSessionState::stopping) return;
  enterStreaming();
  skew_.addSample(eat.sample.presentationTimeStamp(), executor_.now());
  if (!options_.wantAudio || eat.sample.isEmptyMedia()) return;
  emit(AvAudioSampleEvent{audioFormat_.value_or(AudioStreamBasicDescription::lpcm48kStereo16()),
                          std::move(eat.sample)});
}

void AvHostSession::stop() {
  if (state_ == AvSessionState::closed || state_ == AvSessionState::stopping) return;
  const auto self = shared_from_this();
  if (!sentHpd1_) {
    close(AvStoppedEvent{});
    return;
  }
  state_ = AvSessionState::stopping;
  armTimer(options_.stopTimeout);
  if (sentHpa1_) send(AvHpa0{deviceAudioClock_, {}});
  if (state_ == AvSessionState::closed) return;
  send(AvHpd0{avEmptyClockRef, {}});
  finishStopIfDone();
}

void AvHostSession::finishStopIfDone() {
  if (state_ != AvSessionState::stopping) return;
  // Without a video clock the phone has nothing to release.
  if (hostVideoClock_ == 0 || (videoStopped_ && videoReleased_)) close(AvStoppedEvent{});
}

void AvHostSession::transportLost() {
  if (state_ == AvSessionState::closed) return;
  const auto self = shared_from_this();
  if (state_ == AvSessionState::stopping) {
    close(AvStoppedEvent{});
  } else {
    fail(AvSessionError::Kind::transportLost, "the USB connection went away");
  }
}

void AvHostSession::armTimer(double seconds) {
  timer_.cancel();
  timer_ = executor_.postAfter(seconds, weakJob(weak_from_this(), [](AvHostSession& s) { s.onTimer(); }));
}

void AvHostSession::onTimer() {
  switch (state_) {
    case AvSessionState::awaitingPing:
      fail(AvSessionError::Kind::noPing, "the phone did not open the stream");
      return;
    case AvSessionState::handshake:
    case AvSessionState::streaming: {
      if (state_ == AvSessionState::handshake && !heardRequest_) {
        fail(AvSessionError::Kind::noHandshake, "the phone answered the ping, then said nothing");
        return;
      }
      // Re-armed only when the deadline comes: one timer, however many messages arrive.
      const double quiet = toSeconds(executor_.now() - lastHeard_);
      if (quiet >= options_.idleTimeout) {
        fail(AvSessionError::Kind::idle, "the phone went silent");
      } else {
        armTimer(options_.idleTimeout - quiet);
      }
      return;
    }
    case AvSessionState::stopping:
      Log::capture().notice("USB screen stream: the phone did not finish stopping in time");
      close(AvStoppedEvent{});
      return;
    case AvSessionState::closed:
      return;
  }
}

void AvHostSession::send(const AvMessage& message) {
  if (state_ == AvSessionState::closed) return;
  if (callbacks_.send) callbacks_.send(AvCodec::serialize(message));
}

void AvHostSession::emit(const AvSessionEvent& event) {
  if (callbacks_.onEvent) callbacks_.onEvent(event);
}

void AvHostSession::fail(AvSessionError::Kind kind, std::string text) {
  Log::capture().error("USB screen stream: {}", text);
  close(AvErrorEvent{AvSessionError{kind, std::move(text)}});
}

void AvHostSession::close(std::optional<AvSessionEvent> last) {
  if (state_ == AvSessionState::closed) return;
  state_ = AvSessionState::closed;
  if (unreadableFeeds_ > 1) Log::capture().notice("USB screen stream: {} FEEDs could not be read", unreadableFeeds_);
  timer_.cancel();
  if (last) emit(*last);
}

void AvHostSession::noteOnce(const AvMessageName& name, std::string_view what) {
  if (!noted_.insert(nameKey(name)).second) return;
  Log::capture().notice("USB screen stream: {} {}", nameText(name), what);
}

}  // namespace vantel
