#include "capture/usb/usb_capture_session.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>

#include "capture/usb/h264_decoder.hpp"
#include "capture/usb/usb_audio_output.hpp"
#include "capture/usb/usb_recording.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

// Holds the runtime-error handler apart from the session's lock: the stream reports on its
// own thread while stopRunning() may hold that lock waiting for it.
// What the stream says is a whole sentence for the user: it knows what to do on the phone.
struct UsbCaptureSession::Relay {
  std::mutex mutex;
  std::function<void(const CapturePlatformError&)> handler;
  std::function<void(const DecodingStats&)> statsHandler;

  void report(const std::string& message) {
    std::function<void(const CapturePlatformError&)> call;
    {
      std::lock_guard lock(mutex);
      call = handler;
    }
    if (call) call(CapturePlatformError{message, true});
  }

  void reportStats(const DecodingStats& stats) {
    std::function<void(const DecodingStats&)> call;
    {
      std::lock_guard lock(mutex);
      call = statsHandler;
    }
    if (call) call(stats);
  }
};

namespace {

// Where the stream's output goes: the decoder, the sound, the user's sentence. Called on the
// stream's executor only.
class Sink final : public UsbPhoneStreamSink {
 public:
  // How often the decoder's counters go out while pictures come.
  static constexpr double statsInterval = 1.0;

  Sink(std::shared_ptr<UsbCaptureContext> context, std::string serial, std::unique_ptr<H264Decoder> decoder,
       std::shared_ptr<UsbAudioPreviewOutput> audio, std::shared_ptr<UsbRecording> recording,
       std::function<void(const std::string&)> report, std::function<void(const DecodingStats&)> reportStats,
       Executor& queue)
      : context_(std::move(context)),
        serial_(std::move(serial)),
        decoder_(std::move(decoder)),
        audio_(std::move(audio)),
        recording_(std::move(recording)),
        report_(std::move(report)),
        reportStats_(std::move(reportStats)),
        queue_(queue) {}

  std::weak_ptr<UsbPhoneStream> stream;

  void videoFormat(const H264Format& format) override {
    if (refused_) return;
    if (auto refusal = decoder_->setFormat(format)) {
      refused_ = true;
      Log::capture().error("USB video of {} refused: codec {}", serial_, H264Stream::fourCC(format.codec));
      report_(*refusal);
      // Nothing of this stream can be shown: let the phone stop sending it.
      if (auto running = stream.lock()) running->stop({});
      return;
    }
    Log::capture().info("USB video of {}: {} x {}", serial_, format.width, format.height);
    recording_->videoFormat(format);
  }

  void videoSample(std::span<const std::uint8_t> accessUnit) override {
    if (refused_) return;
    if (!streamed_) {
      streamed_ = true;
      std::lock_guard lock(context_->mutex);
      context_->streamedThisPlug.insert(serial_);
    }
    // The recording takes its copy first: it only queues it.
    recording_->videoSample(accessUnit);
    decoder_->decode(accessUnit);
    if (auto failure = decoder_->failure(); failure && !decoderFailed_) {
      decoderFailed_ = true;
      report_("Le décodage de la vidéo de l'iPhone a échoué : " + *failure);
    }
    publishStats();
  }

  // A FEED that could not be read: the pictures after it lean on one the decoder never saw, so
  // it keeps the last good picture until the next key frame.
  void videoLost() override {
    if (refused_) return;
    decoder_->pictureLost();
    publishStats();
  }

  void audioSample(std::span<const std::uint8_t> lpcm, double sampleRate, std::uint32_t channels) override {
    if (audio_) audio_->play(lpcm, sampleRate, channels);
    recording_->audioSample(lpcm, sampleRate, channels);
  }

  void failed(const UsbStreamFailure& failure) override {
    recording_->streamEnded(failure.message);
    report_(failure.message);
  }

 private:
  // Once a second, and at once when decoding starts waiting for a key frame: the window
  // hears of a fall behind while it matters, not a second late.
  void publishStats() {
    const auto stats = decoder_->stats();
    const Instant now = queue_.now();
    const bool startedWaiting = stats.waitingForKeyFrame && !published_.waitingForKeyFrame;
    if (!startedWaiting && lastPublished_ && toSeconds(now - *lastPublished_) < statsInterval) return;
    lastPublished_ = now;
    published_ = stats;
    reportStats_(stats);
  }

  std::shared_ptr<UsbCaptureContext> context_;
  const std::string serial_;
  std::unique_ptr<H264Decoder> decoder_;
  std::shared_ptr<UsbAudioPreviewOutput> audio_;
  std::shared_ptr<UsbRecording> recording_;
  std::function<void(const std::string&)> report_;
  std::function<void(const DecodingStats&)> reportStats_;
  Executor& queue_;
  std::optional<Instant> lastPublished_;
  DecodingStats published_;
  bool refused_ = false;
  bool streamed_ = false;
  bool decoderFailed_ = false;
};

}  // namespace

struct UsbCaptureSession::Run {
  std::shared_ptr<UsbPhoneStream> stream;
  std::shared_ptr<UsbAudioPreviewOutput> audio;
};

UsbCaptureSession::UsbCaptureSession(std::shared_ptr<UsbCaptureContext> context)
    : context_(std::move(context)),
      relay_(std::make_shared<Relay>()),
      recording_(std::make_shared<UsbRecording>()),
      queue_(std::make_unique<ThreadQueue>("vtl.capture.usb")) {}

UsbCaptureSession::~UsbCaptureSession() {
  std::lock_guard lock(mutex_);
  teardownLocked();
}

void UsbCaptureSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configuring_;
}

void UsbCaptureSession::commitConfiguration() {
  std::lock_guard lock(mutex_);
  if (configuring_ > 0 && --configuring_ == 0) rebuildLocked();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> UsbCaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<std::shared_ptr<CaptureOutput>> UsbCaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

bool UsbCaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  if (!std::dynamic_pointer_cast<UsbDeviceInput>(input)) return false;
  std::lock_guard lock(mutex_);
  return inputs_.empty();
}

void UsbCaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  if (!canAddInput(input)) return;
  std::lock_guard lock(mutex_);
  inputs_.push_back(std::move(input));
  if (configuring_ == 0) rebuildLocked();
}

void UsbCaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  std::lock_guard lock(mutex_);
  std::erase(inputs_, input);
  if (configuring_ == 0) rebuildLocked();
}

bool UsbCaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  if (!std::dynamic_pointer_cast<UsbVideoDataOutput>(output) && !std::dynamic_pointer_cast<UsbAudioPreviewOutput>(output)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void UsbCaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
  if (!canAddOutput(output)) return;
  std::lock_guard lock(mutex_);
  outputs_.push_back(std::move(output));
  if (configuring_ == 0) rebuildLocked();
}

void UsbCaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  std::lock_guard lock(mutex_);
  std::erase(outputs_, output);
  if (configuring_ == 0) rebuildLocked();
}

void UsbCaptureSession::startRunning() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  if (configuring_ == 0) rebuildLocked();
}

void UsbCaptureSession::stopRunning() {
  std::lock_guard lock(mutex_);
  running_ = false;
  teardownLocked();
}

bool UsbCaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void UsbCaptureSession::setRuntimeErrorHandler(std::function<void(const CapturePlatformError&)> handler) {
  std::lock_guard lock(relay_->mutex);
  relay_->handler = std::move(handler);
}

void UsbCaptureSession::setDecodingStatsHandler(std::function<void(const DecodingStats&)> handler) {
  std::lock_guard lock(relay_->mutex);
  relay_->statsHandler = std::move(handler);
}

bool UsbCaptureSession::startRecording(MovieRecording recording) {
  std::lock_guard lock(mutex_);
  return run_ != nullptr && recording_->start(std::move(recording));
}

void UsbCaptureSession::stopRecording() { recording_->stop(); }

void UsbCaptureSession::teardownLocked() {
  if (!run_) return;
  // The phone is asked to stop and given its time; the interface is released either way.
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  run_->stream->stop([stopped] { stopped->set_value(); });
  const auto limit = std::chrono::duration<double>(context_->stream.stopTimeout + 2.0);
  if (done.wait_for(limit) != std::future_status::ready) {
    Log::capture().error("USB stream did not stop in time; releasing it");
  }
  // Nothing reaches the sink after stop(): dropping it joins the decoder's threads.
  run_->stream.reset();
  queue_->flush();
  if (run_->audio) run_->audio->stop();
  run_.reset();
  recording_->streamEnded(std::nullopt);
}

void UsbCaptureSession::rebuildLocked() {
  teardownLocked();
  if (!running_ || inputs_.empty()) return;
  const std::string serial = inputs_.front()->deviceUniqueID();
  std::shared_ptr<UsbVideoDataOutput> video;
  std::shared_ptr<UsbAudioPreviewOutput> audio;
  for (const auto& output : outputs_) {
    if (!video) video = std::dynamic_pointer_cast<UsbVideoDataOutput>(output);
    if (!audio) audio = std::dynamic_pointer_cast<UsbAudioPreviewOutput>(output);
  }
  auto relay = relay_;
  auto report = [relay](const std::string& message) { relay->report(message); };

  auto made = H264Decoder::create(
      [video](vantel::SampleBuffer sample) {
        if (video) video->deliver(std::move(sample));
      },
      {context_->allowHardwareDecoding});
  if (auto* error = std::get_if<std::string>(&made)) {
    Log::capture().error("USB video cannot be decoded: {}", *error);
    report("Le décodage vidéo est indisponible : " + *error);
    return;
  }

  UsbPhoneStreamOptions options = context_->stream;
  options.wantAudio = audio != nullptr;
  {
    std::lock_guard lock(context_->mutex);
    options.restartInSamePlug = context_->streamedThisPlug.contains(serial);
  }
  auto sink = std::make_shared<Sink>(
      context_, serial, std::move(std::get<std::unique_ptr<H264Decoder>>(made)), audio, recording_, report,
      [relay](const DecodingStats& stats) { relay->reportStats(stats); }, *queue_);
  auto stream = UsbPhoneStream::create(context_->transport, serial, *queue_, options, sink);
  sink->stream = stream;
  if (auto failure = stream->start()) {
    report(failure->message);
    return;
  }
  run_ = std::make_unique<Run>(Run{std::move(stream), std::move(audio)});
}

}  // namespace vantel
