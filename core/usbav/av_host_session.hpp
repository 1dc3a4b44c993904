#pragma once
// The host's side of one audio/video stream with a phone: bytes and time in, bytes and media
// events out. No thread and no I/O: the caller feeds `receive()` with what the bulk IN
// endpoint read, writes what `send` gives to the bulk OUT endpoint, and runs everything on
// one serial executor, which also carries the session's timers.
//
//   awaitingPing --PING--> handshake --first FEED--> streaming --stop()--> stopping --> closed
//
// Any state may end in closed: an error (the event says which), a transport loss, or the
// phone's own STOP. Calls after closed do nothing. Callbacks may call back into the session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "core/runtime/executor.hpp"
#include "core/usbav/av_framer.hpp"
#include "core/usbav/av_host_clock.hpp"
#include "core/usbav/av_message.hpp"

namespace vantel {

enum class AvSessionState { awaitingPing, handshake, streaming, stopping, closed };
std::string_view avSessionStateName(AvSessionState state);

struct AvSessionOptions {
  // Whether the phone's sound is handed on. The host asks for it (HPA1) either way, as the
  // hosts phones are known to stream to do; without it the sound is received and dropped, and
  // the phone, which sends it to the host once asked, plays it nowhere.
  bool wantAudio = true;
  // The display size the host announces in HPD1.
  std::uint32_t displayWidth = 1920;
  std::uint32_t displayHeight = 1200;
  std::string deviceName = "Vantel";
  // Seconds without the phone's PING after start().
  double pingTimeout = 5.0;
  // Seconds without the phone's first SYNC after the PINGs: a locked phone, or trust not
  // given, sends PING and then nothing.
  double handshakeTimeout = 5.0;
  // Seconds without any message from the phone once the handshake began. A live phone keeps
  // talking while a NEED is outstanding: a still screen sends empty-media samples.
  double idleTimeout = 5.0;
  // Seconds the phone has to finish after stop() before the session closes anyway.
  double stopTimeout = 2.0;
};

struct AvSessionError {
  enum class Kind {
    noPing,        // the phone never opened the stream
    noHandshake,   // PING, then nothing: locked phone or trust not given
    idle,          // the phone went silent mid-handshake or mid-stream
    framing,       // a bad message length: the stream cannot be followed any more
    protocol,      // a message that cannot be read
    transportLost, // the USB side went away
  };
  Kind kind = Kind::protocol;
  std::string text;  // English, for logs
  bool operator==(const AvSessionError&) const = default;
};

// The video or audio format, at the handshake and whenever a sample brings a new one.
struct AvFormatEvent {
  FormatDescription format;
};
struct AvVideoSampleEvent {
  SampleBuffer sample;  // length-prefixed NAL units; empty-media markers are not reported
};
struct AvAudioSampleEvent {
  AudioStreamBasicDescription format;
  SampleBuffer sample;  // interleaved LPCM
};
// A picture was lost: a FEED came that cannot be read, and was skipped. The pictures that
// follow until the next key frame depend on it; the decoder holds the last good one.
struct AvVideoLostEvent {
  int unreadableFeeds = 0;  // in this session so far
};
// The stream ended as asked (stop()) or as the phone decided.
struct AvStoppedEvent {};
struct AvErrorEvent {
  AvSessionError error;
};
using AvSessionEvent = std::variant<AvFormatEvent, AvVideoSampleEvent, AvAudioSampleEvent, AvVideoLostEvent,
                                    AvStoppedEvent, AvErrorEvent>;

// Unreadable FEEDs in a row that end the stream: one is skipped like a picture lost on the
// way, a run of them means the stream cannot be followed any more.
inline constexpr int avUnreadableFeedsInARowLimit = 5;

class AvHostSession : public std::enable_shared_from_this<AvHostSession> {
 public:
  struct Callbacks {
    std::function<void(AvBytes)> send;                   // one whole message for bulk OUT
    std::function<void(const AvSessionEvent&)> onEvent;
  };

  static std::shared_ptr<AvHostSession> create(Executor& executor, AvSessionOptions options, Callbacks callbacks);
  ~AvHostSession();

  // Waits for the phone's PING (the phone speaks first once the interface is claimed).
  void start();
  // Bytes as read from bulk IN, cut anywhere.
  void receive(std::span<const std::uint8_t> bytes);
  // Asks the phone to stop (HPA0, then HPD0); closed once it has released
  // its clocks, or after `stopTimeout`. Before streaming, closes at once.
  void stop();
  // The transport is gone: closed now, with an error unless already stopping.
  void transportLost();

  AvSessionState state() const { return state_; }
  const std::optional<FormatDescription>& videoFormat() const { return videoFormat_; }
  const std::optional<AudioStreamBasicDescription>& audioFormat() const { return audioFormat_; }
  // The phone's video and audio clocks (zero until the handshake named them).
  std::uint64_t deviceVideoClockRef() const { return deviceVideoClock_; }
  // FEEDs skipped because they could not be read.
  int unreadableFeeds() const { return unreadableFeeds_; }
  std::uint64_t deviceAudioClockRef() const { return deviceAudioClock_; }

 private:
  AvHostSession(Executor& executor, AvSessionOptions options, Callbacks callbacks);

  void handle(std::span<const std::uint8_t> message);
  void handleMessage(AvMessage&& message);
  void send(const AvMessage& message);
  void emit(const AvSessionEvent& event);
  void fail(AvSessionError::Kind kind, std::string text);
  void close(std::optional<AvSessionEvent> last);
  void armTimer(double seconds);
  void enterStreaming();
  void onTimer();
  void handleSync(AvMessage& message);
  void handleFeed(AvFeed& feed);
  void handleEat(AvEat& eat);
  void skipUnreadableFeed(const std::string& why);
  void startVideo();
  void startAudio();
  void finishStopIfDone();
  void noteOnce(const AvMessageName& name, std::string_view what);

  Executor& executor_;
  AvSessionOptions options_;
  Callbacks callbacks_;
  AvSessionState state_ = AvSessionState::awaitingPing;
  bool started_ = false;
  AvFramer framer_;
  AvHostClock clock_;
  AvSkewEstimator skew_;
  TimerHandle timer_;
  Instant lastHeard_{};

  std::uint64_t deviceAudioClock_ = 0;  // from CWPA: HPA1 and HPA0 name it
  std::uint64_t deviceVideoClock_ = 0;  // from CVRP: NEEDs name it
  std::uint64_t hostAudioClock_ = 0;    // our answer to CWPA: EAT!s name it
  std::uint64_t hostVideoClock_ = 0;    // our answer to CVRP: FEEDs name it
  bool heardRequest_ = false;  // a first sync after the pings
  bool sentHpa1_ = false;
  bool sentHpd1_ = false;
  bool videoStopped_ = false;   // the phone's STOP for our video clock came
  bool videoReleased_ = false;  // and its RELS
  std::optional<FormatDescription> videoFormat_;
  std::optional<AudioStreamBasicDescription> audioFormat_;
  std::set<std::uint64_t> noted_;  // message names already logged once
  int unreadableFeeds_ = 0;
  int unreadableFeedsInARow_ = 0;
};

}  // namespace vantel
