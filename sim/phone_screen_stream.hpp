#pragma once
// The virtual iPhone's side of its USB screen stream, spoken through the phone end of an
// in-memory USB bus, in the order a real phone keeps:
//
//   interface claimed → PING; host PING → SYNC CWPA (its audio clock);
//   HPD1 (before or after CWPA's answer) → SYNC CVRP (its video clock, the stream's format
//   description);
//   HPA1 on the phone's audio clock, once CWPA is answered → SYNC AFMT (48 kHz stereo LPCM);
//   NEEDs count from the first, which may come before CVRP's answer;
//   CVRP answered → SPRP ×2, TBAS, SRAT, SYNC CLOK, then SYNC TIME ×2 and "go! " on that clock;
//   all answered → a FEED per frame while the host's NEEDs leave credit (an empty-media one
//   when the screen has not changed, so that a still phone is not a silent one), an EAT! of test tone
//   every 20 ms while audio was asked for, a SKEW each second;
//   HPA0 → no more sound; HPD0 → SYNC STOP for the host's video clock, then RELS of both
//   host clocks it used.
//
// Frames come from `frames` at the frame rate and are encoded with x264 (on the executor, or
// where the options say); a frame of another size (the phone turned) goes out with its new
// format description in the FEED.
//
// Everything runs on the executor given to create(), which also carries the timers; the
// phone end's calls arrive there. setFaults, unplug, plug and stats may be called from any
// thread. Faults the cable shows (cut reads, zero-length reads, stalls) are the phone end's
// own (MemoryUsbPhone::splitReads and the others).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/usb/memory_usb_transport.hpp"
#include "core/image/frame.hpp"
#include "core/runtime/executor.hpp"
#include "sim/h264_encoder.hpp"

namespace vantel {

struct PhoneStreamFaults {
  // PING, then nothing: a locked phone, or one that does not trust this computer yet.
  bool trustNotGiven = false;
  // A second stream in the same plug gets nothing at all, not even PING, until the phone is
  // replugged, as some iOS versions do.
  bool refuseRestart = false;
  // A picture every frame, whatever credit the host's NEEDs gave.
  bool ignoreNeeds = false;
  // An empty-media FEED (no data) before every picture.
  bool emptyMedia = false;
  // Presentation times begin two seconds below zero.
  bool negativeTimestamps = false;

  bool operator==(const PhoneStreamFaults&) const = default;
};

struct PhoneStreamOptions {
  double frameRate = 60;
  PhoneStreamFaults faults;
  // Where pictures are encoded. None: on the phone's own executor, in step with its virtual
  // time. Another keeps the phone answering the host while x264 works, as a phone's hardware
  // encoder does; a picture then goes out at the first frame after it is ready.
  Executor* encoding = nullptr;
};

// What the phone did, for tests and benchmarks.
struct PhoneStreamStats {
  int opened = 0;           // times the host claimed the interface
  int handshakes = 0;       // streams whose every request the host answered
  int feeds = 0;            // FEEDs with a picture
  int emptyFeeds = 0;       // empty-media FEEDs
  int formatChanges = 0;    // FEEDs that carried a new format description
  int eats = 0;
  int needs = 0;
  int stops = 0;            // streams the host stopped (HPD0)
  bool streaming = false;   // pictures may flow now
  bool audio = false;       // sound flows now

  bool operator==(const PhoneStreamStats&) const = default;
};

class PhoneScreenStream : public std::enable_shared_from_this<PhoneScreenStream> {
 public:
  // The screen now; none when it has not changed since the last call.
  using FrameSource = std::function<std::shared_ptr<const Frame>()>;
  // Pictures already encoded (a recorded stream played back), one per call; none: nothing new.
  using UnitSource = std::function<std::optional<H264AccessUnit>()>;
  // Called on the executor right after each FEED with a picture went to the bus, with the
  // FEED's number (from 1) in this stream.
  using FeedObserver = std::function<void(std::uint64_t feed)>;

  // None, with one error line, when the encoder cannot be made (x264enc missing).
  static std::shared_ptr<PhoneScreenStream> create(Executor& executor, std::shared_ptr<MemoryUsbPhone> end,
                                                   FrameSource frames, PhoneStreamOptions options = {});
  static std::shared_ptr<PhoneScreenStream> create(Executor& executor, std::shared_ptr<MemoryUsbPhone> end,
                                                   UnitSource units, PhoneStreamOptions options = {});
  ~PhoneScreenStream();
  PhoneScreenStream(const PhoneScreenStream&) = delete;
  PhoneScreenStream& operator=(const PhoneScreenStream&) = delete;

  void setFaults(PhoneStreamFaults faults);
  void setFeedObserver(FeedObserver observer);
  // Leaves the bus (an open stream ends as disconnected) and comes back, in the normal
  // configuration; a refused restart is forgotten by the replug.
  void unplug();
  void plug();

  PhoneStreamStats stats() const;
  const std::shared_ptr<MemoryUsbPhone>& end() const { return end_; }

 private:
  struct Stream;
  PhoneScreenStream(Executor& executor, std::shared_ptr<MemoryUsbPhone> end, FrameSource frames, UnitSource units,
                    PhoneStreamOptions options);
  using Encoded = std::function<void(std::optional<H264AccessUnit>)>;
  // Encodes a frame of the open stream; `done` runs on the executor while that stream lasts.
  void encode(std::shared_ptr<const Frame> frame, Encoded done);
  void startVideo();
  void offerVideo();
  void attach();

  // On the executor.
  void opened();
  void closed();
  void hostBytes(const std::vector<std::uint8_t>& bytes);
  void frameTick(std::uint64_t generation);
  void audioTick(std::uint64_t generation);
  void skewTick(std::uint64_t generation);

  PhoneStreamFaults faults() const;
  template <class Change>
  void updateStats(Change change);

  Executor& executor_;
  const std::shared_ptr<MemoryUsbPhone> end_;
  const FrameSource frames_;
  const UnitSource units_;
  std::shared_ptr<const Frame> lastFrame_;  // what a new stream starts from on a still screen
  const PhoneStreamOptions options_;
  std::unique_ptr<Stream> stream_;  // the executor's only
  // Whether a stream reached its pictures since the phone was plugged in.
  bool streamedThisPlug_ = false;
  // Bumped whenever a stream starts or ends, so that timers of an old stream do nothing.
  std::uint64_t generation_ = 0;

  mutable std::mutex mutex_;
  PhoneStreamFaults faults_;
  FeedObserver feedObserver_;
  PhoneStreamStats stats_;
};

}  // namespace vantel
