/*
 * Runs one capture session for the main executor, while frames arrive on a frame queue and session
 * start, stop, recording setup and snapshot encoding run on a session queue. start rebuilds the
 * session's inputs and outputs and makes the controller the video delegate. It also tags the error
 * and stats handlers with a run number, which stop bumps so that late results of an older run are
 * dropped. captureOutput swaps the latest frame under frameLock_, feeds the listener and any frame
 * recorder, and posts frame-rate and size changes to main.
 */
#include "capture/capture_controller.hpp"

#include "core/image/frame_renderer.hpp"
#include "core/image/png_encoder.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {

// These queues are used only by a controller made without caller-supplied ones. ownedQueues_ keeps
// them alive for as long as the controller lives.
struct CaptureController::OwnedQueues {
  ThreadQueue session{"vtl.capture.session"};
  ThreadQueue frames{"vtl.capture.frames"};
};

std::shared_ptr<CaptureController> CaptureController::create(std::shared_ptr<CapturePlatform> platform,
                                                             Executor& main) {
  // The queues are made first so that the constructor can bind sessionQueue_ and frameQueue_ to
  // them. Plain new is used because the constructor is private.
  auto queues = std::make_shared<OwnedQueues>();
  return std::shared_ptr<CaptureController>(
      new CaptureController(std::move(platform), main, queues->session, queues->frames, queues));
}

std::shared_ptr<CaptureController> CaptureController::create(std::shared_ptr<CapturePlatform> platform,
                                                             Executor& main, Executor& sessionQueue,
                                                             Executor& frameQueue) {
  // Nothing is owned here: the caller's executors are only referenced.
  return std::shared_ptr<CaptureController>(
      new CaptureController(std::move(platform), main, sessionQueue, frameQueue, nullptr));
}

CaptureController::CaptureController(std::shared_ptr<CapturePlatform> platform, Executor& main,
                                     Executor& sessionQueue, Executor& frameQueue,
                                     std::shared_ptr<OwnedQueues> owned)
    : platform_(std::move(platform)),
      main_(main),
      ownedQueues_(std::move(owned)),
      sessionQueue_(sessionQueue),
      frameQueue_(frameQueue),
      session_(platform_->makeSession()),
      windowStart_(frameQueue.now()) {}

CaptureController::~CaptureController() {
  // Both handlers are cleared first, because the destructor does not stop the session and queued
  // jobs may still hold it.
  session_->setRuntimeErrorHandler({});
  session_->setDecodingStatsHandler({});
  detachVideoOutput();
}

void CaptureController::requestAccess(CapturePlatform& platform, std::function<void(bool)> done) {
  // Only an undetermined status defers to the platform's prompt. Restricted and denied leave the
  // switch and reach the false answer below.
  switch (platform.authorizationStatus()) {
    case AuthorizationStatus::authorized:
      done(true);
      return;
    case AuthorizationStatus::notDetermined:
      platform.requestAccess(std::move(done));
      return;
    case AuthorizationStatus::restricted:
    case AuthorizationStatus::denied:
      break;
  }
  done(false);
}

void CaptureController::detachVideoOutput() {
  // After this nothing more is posted to the frame queue on the old output's behalf.
  if (videoOutput_) videoOutput_->setSampleBufferDelegate({}, nullptr);
  videoOutput_.reset();
}

std::optional<CaptureError> CaptureController::start(const std::string& deviceID, bool audio) {
  // The device is looked up and its input made before beginConfiguration, so a failure here leaves
  // the current configuration untouched.
  auto device = platform_->deviceWithUniqueID(deviceID);
  if (!device) return CaptureError::deviceNotFound();
  auto made = platform_->makeDeviceInput(device);
  if (const auto* error = std::get_if<CapturePlatformError>(&made)) return CaptureError::of(*error);
  auto input = std::get<std::shared_ptr<CaptureDeviceInput>>(std::move(made));

  session_->beginConfiguration();
  for (const auto& old : session_->inputs()) session_->removeInput(old);
  for (const auto& old : session_->outputs()) session_->removeOutput(old);
  detachVideoOutput();
  audioOutput_.reset();
  // If the input is refused, the configuration is still committed, which leaves the session with
  // no inputs or outputs.
  if (!session_->canAddInput(input)) {
    session_->commitConfiguration();
    return CaptureError::cannotAddInput();
  }
  session_->addInput(input);

  // No preset and no video settings: frames come in the device's own format and size.
  videoOutput_ = platform_->makeVideoDataOutput();
  videoOutput_->setSampleBufferDelegate(weak_from_this(), &frameQueue_);
  if (session_->canAddOutput(videoOutput_)) session_->addOutput(videoOutput_);

  if (audio) {
    // The audio monitor is kept only if the session accepts it. Without it, setAudio does nothing.
    auto monitor = platform_->makeAudioPreviewOutput();
    monitor->setVolume(1.0f);
    if (session_->canAddOutput(monitor)) {
      session_->addOutput(monitor);
      audioOutput_ = std::move(monitor);
    }
  }
  session_->commitConfiguration();
  // A failure of an earlier run, still on its way to the main executor, is dropped there.
  session_->setRuntimeErrorHandler(
      [weak = weak_from_this(), &main = main_, run = ++run_](const CapturePlatformError& error) {
        main.post(weakJob(weak, [run, error](CaptureController& self) {
          if (self.run_ != run) return;
          Log::capture().error("Capture failed after start: {}", error.description);
          if (self.onError) self.onError(CaptureError::of(error));
        }));
      });
  session_->setDecodingStatsHandler([weak = weak_from_this(), &main = main_, run = run_](const DecodingStats& stats) {
    main.post(weakJob(weak, [run, stats](CaptureController& self) {
      if (self.run_ == run && self.onDecodingStats) self.onDecodingStats(stats);
    }));
  });
  // The session starts running on the session queue, so start returns before it runs. Later
  // failures arrive through the runtime error handler.
  sessionQueue_.post([session = session_] { session->startRunning(); });
  Log::capture().info("Capture started");
  return std::nullopt;
}

void CaptureController::setAudio(bool enabled) {
  if (audioOutput_) audioOutput_->setVolume(enabled ? 1.0f : 0.0f);
}

void CaptureController::stop() {
  // Bumping run_ makes errors and decoding stats from the stopped run drop when they arrive on
  // main.
  ++run_;
  // Recording is stopped first, so its session-queue job runs before the stop-running job.
  stopRecording();
  // The job keeps the session, so a controller released right after still stops it.
  sessionQueue_.post([session = session_] {
    if (session->isRunning()) session->stopRunning();
  });
}

void CaptureController::captureOutput(const SampleBuffer& sample) {
  // A sample without an image still counts toward the frame rate and may still carry dimensions.
  if (sample.imageBuffer) {
    // The previous frame is released after the lock, by `previous` going out of scope; the
    // listener too is called outside it, so that it may read the latest frame itself.
    auto previous = sample.imageBuffer;
    std::shared_ptr<const FrameListener> listener;
    std::shared_ptr<FrameRecorder> recorder;
    {
      std::lock_guard lock(frameLock_);
      lastFrame_.swap(previous);
      listener = frameListener_;
      recorder = frameRecorder_;
    }
    if (listener && *listener) (*listener)(sample.imageBuffer);
    // The local copy keeps the recorder alive for this append, even if stopRecording takes it out
    // meanwhile.
    if (recorder) recorder->append(sample.imageBuffer);
  }

  ++frameCount_;
  const Instant now = frameQueue_.now();
  // The rate is counted over windows of at least one second. For example, 45 frames over 1.5 s
  // gives 30 fps, after which the count and the window restart.
  const double elapsed = toSeconds(now - windowStart_);
  if (elapsed >= 1.0) {
    const double fps = static_cast<double>(frameCount_) / elapsed;
    frameCount_ = 0;
    windowStart_ = now;
    main_.post(weakJob(weak_from_this(), [fps](CaptureController& self) {
      if (self.onFPS) self.onFPS(fps);
    }));
  }

  if (!sample.dimensions) return;
  const VideoDimensions size = *sample.dimensions;
  // An empty size (also one of zero height) would give the window no aspect; keep the last.
  if (size == lastSize_ || size.width <= 0 || size.height <= 0) return;
  // lastSize_ is touched only here on the frame queue, so each change is posted once. A repeated
  // 1920x1080 posts nothing, and a switch to 1280x720 posts again.
  lastSize_ = size;
  Log::capture().notice("Video size {}x{}", size.width, size.height);
  main_.post(weakJob(weak_from_this(), [size](CaptureController& self) {
    if (self.onVideoSize) self.onVideoSize(size.width, size.height);
  }));
}

void CaptureController::setFrameListener(FrameListener listener) {
  // An empty listener is stored as null, so captureOutput needs one pointer test. After the swap,
  // `shared` holds the old listener, which is destroyed after the lock is released.
  auto shared = listener ? std::make_shared<const FrameListener>(std::move(listener)) : nullptr;
  std::lock_guard lock(frameLock_);
  frameListener_.swap(shared);
}

std::shared_ptr<const Frame> CaptureController::latestFrame() const {
  std::lock_guard lock(frameLock_);
  return lastFrame_;
}

namespace {

CaptureController::PNG encodePNG(const std::shared_ptr<const Frame>& frame) {
  if (!frame) return std::nullopt;
  return PNGEncoder::encode(FrameRenderer::rgb(*frame));
}

}  // namespace

CaptureController::PNG CaptureController::snapshotPNG() const { return encodePNG(latestFrame()); }

// Tens of milliseconds of work, kept off the main thread; the session queue is idle while the
// session runs.
void CaptureController::snapshotPNG(std::function<void(PNG)> done) {
  // The frame is taken now on the caller's thread, so the snapshot shows the frame current at the
  // call and not when the job runs.
  sessionQueue_.post([weak = weak_from_this(), &main = main_, frame = latestFrame(), done = std::move(done)]() mutable {
    auto png = std::make_shared<PNG>(encodePNG(frame));
    // The job drops its frame reference before posting, so the frame can be freed without waiting
    // for the main job.
    frame.reset();
    main.post(weakJob(weak, [png, done = std::move(done)](CaptureController&) { done(std::move(*png)); }));
  });
}

std::optional<LumaGrid> CaptureController::lumaGrid(std::int64_t width) const {
  const auto frame = latestFrame();
  if (!frame || width <= 0) return std::nullopt;
  return FrameRenderer::lumaGrid(*frame, width);
}

}  // namespace vantel

namespace vantel {

void CaptureController::startRecording(std::function<std::variant<std::string, int>(int part)> openFile,
                                       std::function<void(const MovieRecordingEnd& end)> ended) {
  // report holds the controller weakly and checks it on main, so ended is skipped once the
  // controller is gone. It is shared by the session job and the recording.
  std::weak_ptr<CaptureController> weak = weak_from_this();
  Executor* main = &main_;
  auto report = [weak, main, ended = std::move(ended)](const MovieRecordingEnd& end) {
    main->post([weak, ended, end] {
      if (weak.lock() && ended) ended(end);
    });
  };
  // A session that cannot record on its own has its pictures encoded as they reach the frame
  // queue, when the platform has an encoder.
  sessionQueue_.post([weak, session = session_, platform = platform_, openFile = std::move(openFile),
                      report]() mutable {
    MovieRecording recording{std::move(openFile), report};
    // The session is asked to record itself first. Only if it refuses is the recording handed to a
    // frame encoder.
    if (session->startRecording(recording)) return;
    auto self = weak.lock();
    // If the controller is gone, no encoder is made, and the recording ends with
    // unsupportedSource, just as on a platform without an encoder.
    auto encoder = self ? platform->makeFrameRecorder(std::move(recording)) : nullptr;
    if (!encoder) {
      MovieRecordingEnd end;
      end.failure = unsupportedSource;
      report(end);
      return;
    }
    // An encoder left by an earlier startRecording is finished before it is replaced, under
    // frameLock_, the lock captureOutput reads the recorder under.
    std::lock_guard lock(self->frameLock_);
    if (self->frameRecorder_) self->frameRecorder_->finish();
    self->frameRecorder_ = std::move(encoder);
  });
}

void CaptureController::stopRecording() {
  std::shared_ptr<FrameRecorder> recorder;
  {
    std::lock_guard lock(frameLock_);
    // The recorder is taken out under the lock, so new frames no longer pick it up. It is finished
    // later on the session queue, after the session's own recording stops.
    recorder.swap(frameRecorder_);
  }
  sessionQueue_.post([session = session_, recorder] {
    session->stopRecording();
    if (recorder) recorder->finish();
  });
}

}  // namespace vantel
