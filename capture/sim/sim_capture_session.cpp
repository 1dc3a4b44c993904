#include "capture/sim/sim_capture_session.hpp"

#include <algorithm>

#include "capture/sim/sim_capture_outputs.hpp"

namespace vantel {

SimCaptureSession::~SimCaptureSession() { nextFrame_.cancel(); }

void SimCaptureSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configuring_;
}

void SimCaptureSession::commitConfiguration() {
  std::lock_guard lock(mutex_);
  if (configuring_ > 0 && --configuring_ == 0) restartStreamLocked();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> SimCaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<std::shared_ptr<CaptureOutput>> SimCaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

bool SimCaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  if (!std::dynamic_pointer_cast<SimDeviceInput>(input) || refusesInputs_()) return false;
  std::lock_guard lock(mutex_);
  return inputs_.empty();
}

void SimCaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  if (!canAddInput(input)) return;
  std::lock_guard lock(mutex_);
  inputs_.push_back(std::move(input));
}

void SimCaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  std::lock_guard lock(mutex_);
  std::erase(inputs_, input);
}

bool SimCaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  std::lock_guard lock(mutex_);
  return output && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void SimCaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
  if (!canAddOutput(output)) return;
  std::lock_guard lock(mutex_);
  outputs_.push_back(std::move(output));
}

void SimCaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  std::lock_guard lock(mutex_);
  std::erase(outputs_, output);
}

void SimCaptureSession::startRunning() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  if (configuring_ == 0) restartStreamLocked();
}

void SimCaptureSession::stopRunning() {
  std::lock_guard lock(mutex_);
  running_ = false;
  ++stream_;
  nextFrame_.cancel();
}

void SimCaptureSession::setRuntimeErrorHandler(std::function<void(const CapturePlatformError&)> handler) {
  std::lock_guard lock(mutex_);
  onRuntimeError_ = std::move(handler);
}

void SimCaptureSession::setDecodingStatsHandler(std::function<void(const DecodingStats&)> handler) {
  std::lock_guard lock(mutex_);
  onDecodingStats_ = std::move(handler);
}

void SimCaptureSession::reportDecoding(const DecodingStats& stats) {
  std::function<void(const DecodingStats&)> report;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    report = onDecodingStats_;
  }
  if (report) report(stats);
}

void SimCaptureSession::failRunning(const std::string& message) {
  std::function<void(const CapturePlatformError&)> report;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    ++stream_;  // no more frames, but still "running" until stopped, as a real session
    nextFrame_.cancel();
    report = onRuntimeError_;
  }
  if (report) report(CapturePlatformError{message, true});
}

bool SimCaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void SimCaptureSession::restartStreamLocked() {
  nextFrame_.cancel();
  const std::uint64_t stream = ++stream_;
  if (!running_) return;
  std::weak_ptr<SimCaptureSession> weak = weak_from_this();
  clock_.post([weak, stream] {
    if (auto self = weak.lock()) self->produceFrame(stream);
  });
}

void SimCaptureSession::produceFrame(std::uint64_t stream) {
  std::shared_ptr<SimCaptureDevice> device;
  std::vector<std::shared_ptr<SimVideoDataOutput>> videoOutputs;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stream != stream_ || inputs_.empty()) return;
    device = std::static_pointer_cast<SimDeviceInput>(inputs_.front())->device();
    for (const auto& output : outputs_) {
      if (auto video = std::dynamic_pointer_cast<SimVideoDataOutput>(output)) videoOutputs.push_back(std::move(video));
    }
  }
  if (!device->isPlugged()) return;  // a vanished device simply sends nothing more
  if (const std::string failure = device->failure(); !failure.empty()) {
    // The stream ends here: no next frame is scheduled, so the failure is told once.
    std::function<void(const CapturePlatformError&)> report;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || stream != stream_) return;
      report = onRuntimeError_;
    }
    if (report) report(CapturePlatformError{failure});
    return;
  }
  const SimVideo video = device->video();
  if (video.rate <= 0 || !video.source) return;

  // Sampled outside the lock: a source may be slow, and the session must stay usable.
  const SampleBuffer sample = video.source(clock_.now());
  for (const auto& output : videoOutputs) output->deliver(sample);

  std::lock_guard lock(mutex_);
  if (!running_ || stream != stream_) return;
  std::weak_ptr<SimCaptureSession> weak = weak_from_this();
  nextFrame_ = clock_.postAfter(1.0 / video.rate, [weak, stream] {
    if (auto self = weak.lock()) self->produceFrame(stream);
  });
}

}  // namespace vantel
