#pragma once
// Runs the capture of one device: feeds a capture session, keeps the latest frame, measures
// the frame rate and the frame size for the session, and turns the latest frame into a PNG
// snapshot or a luma grid on request.
//
// Threads: start, setAudio, snapshotPNG, lumaGrid and the callbacks on the main executor;
// the session's start and stop, and snapshot encoding, on "vtl.capture.session"; frames on
// "vtl.capture.frames".
// Only the latest-frame reference is shared between them, under a lock held just long
// enough to swap or copy it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_error.hpp"
#include "capture/capture_platform.hpp"
#include "core/orientation/luma_grid.hpp"
#include "core/runtime/executor.hpp"

namespace vantel {

class CaptureController final : public SampleBufferDelegate, public std::enable_shared_from_this<CaptureController> {
 public:
  // With its own two labelled queues.
  static std::shared_ptr<CaptureController> create(std::shared_ptr<CapturePlatform> platform, Executor& main);
  // With queues given by the caller (tests drive them on virtual time); they must outlive it.
  static std::shared_ptr<CaptureController> create(std::shared_ptr<CapturePlatform> platform, Executor& main,
                                                   Executor& sessionQueue, Executor& frameQueue);
  ~CaptureController() override;
  CaptureController(const CaptureController&) = delete;
  CaptureController& operator=(const CaptureController&) = delete;

  // Camera permission for video: true at once when authorised, the user's answer when not
  // yet determined (later, on any thread), false at once when restricted or denied.
  static void requestAccess(CapturePlatform& platform, std::function<void(bool granted)> done);

  // Configures the session for `deviceID` (replacing any previous device) and starts it
  // running on the session queue. None on success.
  [[nodiscard]] std::optional<CaptureError> start(const std::string& deviceID, bool audio);
  void setAudio(bool enabled);
  // Stops the session on the session queue if it runs; returns at once. The latest frame stays.
  void stop();

  using PNG = std::optional<std::vector<std::uint8_t>>;
  // The latest frame as a PNG, none before the first frame. Blocks for the encoding.
  PNG snapshotPNG() const;
  // The same for the frame latest now, encoded on the session queue; `done` gets it on the
  // main executor, unless the controller is gone by then.
  void snapshotPNG(std::function<void(PNG)> done);
  // The latest frame `width` cells wide; none before the first frame or for a width below 1.
  std::optional<LumaGrid> lumaGrid(std::int64_t width) const;

  // All four are called on the main executor; set them before start. onError tells of a
  // failure after start succeeded (the device is busy, the stream broke), for the latest
  // start only and not after stop. onDecodingStats comes about once a second from a platform
  // that decodes the video itself, for the latest start only and not after stop.
  std::function<void(double width, double height)> onVideoSize;
  std::function<void(double fps)> onFPS;
  std::function<void(const CaptureError& error)> onError;
  std::function<void(const DecodingStats& stats)> onDecodingStats;

  // The live picture: called on the frame queue with each frame as it becomes the latest. It
  // must return at once (note the frame and wake the view); the frame is shared, not copied.
  // It may be replaced or cleared at any time, from any thread; a call already under way
  // finishes with the old listener, so a listener holds what it uses weakly.
  using FrameListener = std::function<void(const std::shared_ptr<const Frame>& frame)>;
  void setFrameListener(FrameListener listener);
  // The frame shown now, for a view that draws when it likes; none before the first frame.
  std::shared_ptr<const Frame> latestFrame() const;

  // Records the video into movie files, as the session can (the phone's stream as it comes, a
  // grabber's picture encoded): the files are made by `openFile` (MovieRecording), and
  // `ended` hears how it ended, on the main executor, unless the controller is gone by then.
  // The work runs on the session queue. A source that cannot be recorded ends at once, with
  // `unsupportedSource` as the failure.
  static constexpr const char* unsupportedSource = "cette source vidéo ne peut pas être enregistrée";
  void startRecording(std::function<std::variant<std::string, int>(int part)> openFile,
                      std::function<void(const MovieRecordingEnd& end)> ended);
  void stopRecording();

  const std::shared_ptr<CaptureSession>& session() const { return session_; }

  // The video output's delegate call, on the frame queue.
  void captureOutput(const SampleBuffer& sample) override;

 private:
  struct OwnedQueues;
  CaptureController(std::shared_ptr<CapturePlatform> platform, Executor& main, Executor& sessionQueue,
                    Executor& frameQueue, std::shared_ptr<OwnedQueues> owned);
  void detachVideoOutput();

  std::shared_ptr<CapturePlatform> platform_;
  Executor& main_;
  std::shared_ptr<OwnedQueues> ownedQueues_;
  Executor& sessionQueue_;
  Executor& frameQueue_;
  std::shared_ptr<CaptureSession> session_;
  std::shared_ptr<VideoDataOutput> videoOutput_;
  std::shared_ptr<AudioPreviewOutput> audioOutput_;

  // Main executor only: which start a runtime error belongs to.
  std::uint64_t run_ = 0;

  // Frame queue only.
  VideoDimensions lastSize_{};
  std::int64_t frameCount_ = 0;
  Instant windowStart_;

  mutable std::mutex frameLock_;
  std::shared_ptr<const Frame> lastFrame_;                  // guarded by frameLock_
  std::shared_ptr<const FrameListener> frameListener_;       // guarded by frameLock_
  std::shared_ptr<FrameRecorder> frameRecorder_;             // guarded by frameLock_
};

}  // namespace vantel
