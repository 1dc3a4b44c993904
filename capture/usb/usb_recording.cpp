#include "capture/usb/usb_recording.hpp"

#include <cstdio>
#include <future>

#include "core/runtime/log.hpp"

namespace vantel {
struct UsbRecording::Active {
  MovieRecording request;
  int part = 0;
  std::shared_ptr<Mp4Recorder> recorder;
  std::string path;
  // Filled in as the parts are finished, on the finisher's queue.
  // Parts begin on the stream's thread and are finished on the finisher's: `end` is shared.
  std::mutex endMutex;
  MovieRecordingEnd end;
};

// On the finisher's queue. A part without a picture leaves no file; the first failure is
// the one the user hears of.
void UsbRecording::finishPart(Mp4Recorder& recorder, const std::string& path, Active& active) {
  const auto failure = recorder.finish();
  std::lock_guard lock(active.endMutex);
  MovieRecordingEnd& end = active.end;
  if (recorder.picturesWritten() == 0) {
    std::remove(path.c_str());
    std::erase(end.files, path);
    return;
  }
  if (!failure || end.systemError != 0 || !end.failure.empty()) return;
  Log::capture().error("Recording {} did not finish cleanly: {}", path, *failure);
  end.systemError = recorder.systemError();
  if (end.systemError == 0) end.failure = *failure;
}

UsbRecording::UsbRecording() = default;

UsbRecording::~UsbRecording() {
  stop();
  flush();
}

void UsbRecording::flush() {
  std::promise<void> done;
  auto finished = done.get_future();
  finisher_.post([&done] { done.set_value(); });
  finished.wait();
}

bool UsbRecording::start(MovieRecording recording) {
  std::lock_guard lock(mutex_);
  if (active_) return false;
  active_ = std::make_shared<Active>();
  active_->request = std::move(recording);
  if (format_ || rawSize_) openPartLocked();
  return true;
}

void UsbRecording::stop() {
  std::lock_guard lock(mutex_);
  if (active_) endLocked(std::nullopt);
}

void UsbRecording::streamEnded(std::optional<std::string> sentence) {
  std::lock_guard lock(mutex_);
  format_.reset();
  kept_.clear();
  keptSize_ = 0;
  keptComplete_ = false;
  sound_.reset();
  if (active_) endLocked(std::move(sentence));
}

void UsbRecording::videoFormat(const H264Format& format) {
  std::lock_guard lock(mutex_);
  if (format_ == format || H264Stream::refusal(format)) return;
  format_ = format;
  lengthSize_ = H264Stream::lengthSize(format.avcC);
  kept_.clear();
  keptSize_ = 0;
  keptComplete_ = false;
  if (!active_) return;
  // The phone turned: this part ends, the next one begins with the new size.
  retirePartLocked();
  openPartLocked();
}

void UsbRecording::retirePartLocked() {
  Active& active = *active_;
  if (!active.recorder) return;
  auto recorder = std::move(active.recorder);
  const std::string path = active.path;
  finisher_.post([recorder, path, active = active_] { finishPart(*recorder, path, *active); });
}

void UsbRecording::videoFrame(const std::shared_ptr<const Frame>& frame) {
  if (!frame) return;
  std::lock_guard lock(mutex_);
  const std::pair size{frame->width(), frame->height()};
  if (rawSize_ != size) {
    rawSize_ = size;
    if (!active_) return;
    retirePartLocked();
    openPartLocked();
  }
  if (active_ && active_->recorder && !active_->recorder->writeFrame(frame)) failLocked();
}

void UsbRecording::videoSample(std::span<const std::uint8_t> accessUnit) {
  std::lock_guard lock(mutex_);
  if (!format_ || !H264Stream::isWellFormed(accessUnit, lengthSize_)) return;
  if (active_ && active_->recorder && !active_->recorder->write(accessUnit)) {
    failLocked();
  }
  if (H264Stream::picturesOf(accessUnit, lengthSize_).keyFrame) {
    kept_.clear();
    keptSize_ = 0;
    keptComplete_ = true;
  }
  if (!keptComplete_) return;
  if (keptSize_ + accessUnit.size() > keptBytes) {
    kept_.clear();
    keptSize_ = 0;
    keptComplete_ = false;
    return;
  }
  kept_.emplace_back(accessUnit.begin(), accessUnit.end());
  keptSize_ += accessUnit.size();
}

void UsbRecording::audioSample(std::span<const std::uint8_t> lpcm, double sampleRate, std::uint32_t channels) {
  std::lock_guard lock(mutex_);
  sound_ = Sound{sampleRate, channels};
  if (active_ && active_->recorder && !active_->recorder->writeSound(lpcm)) failLocked();
}

void UsbRecording::openPartLocked() {
  Active& active = *active_;
  ++active.part;
  auto opened = active.request.openFile(active.part);
  if (const int* error = std::get_if<int>(&opened)) {
    std::lock_guard endLock(active.endMutex);
    active.end.systemError = *error;
    endLocked(std::nullopt);
    return;
  }
  const std::string path = std::get<std::string>(opened);
  Mp4RecorderOptions options;
  options.live = true;
  options.fragmented = true;
  if (sound_) options.sound = Mp4RecorderOptions::Sound{sound_->sampleRate, sound_->channels};
  auto made = Mp4Recorder::create(path, options);
  std::optional<std::string> failure;
  if (auto* text = std::get_if<std::string>(&made)) {
    failure = *text;
  } else {
    active.recorder = std::move(std::get<std::unique_ptr<Mp4Recorder>>(made));
    failure = rawSize_ ? active.recorder->setRawFormat(rawSize_->first, rawSize_->second)
                       : active.recorder->setFormat(*format_);
  }
  if (failure) {
    Log::capture().error("Cannot record into {}: {}", path, *failure);
    {
      std::lock_guard endLock(active.endMutex);
      if (active.recorder) active.end.systemError = active.recorder->systemError();
      if (active.end.systemError == 0) active.end.failure = *failure;
    }
    active.recorder.reset();
    std::remove(path.c_str());
    endLocked(std::nullopt);
    return;
  }
  active.path = path;
  {
    std::lock_guard endLock(active.endMutex);
    active.end.files.push_back(path);
  }
  Log::capture().info("Recording part {} into {}", active.part, path);
  writeKeptLocked();
}

void UsbRecording::writeKeptLocked() {
  if (!keptComplete_ || !active_->recorder) return;
  // The pictures since the last key frame, one millisecond apart at the start of the file:
  // the recording starts with what the screen shows now rather than at the next key frame.
  std::int64_t at = 0;
  for (const auto& unit : kept_) {
    if (!active_->recorder->write(unit, at)) {
      failLocked();
      return;
    }
    at += 1'000'000;
  }
}

void UsbRecording::failLocked() {
  Active& active = *active_;
  {
    std::lock_guard endLock(active.endMutex);
    active.end.systemError = active.recorder->systemError();
    if (active.end.systemError == 0) active.end.failure = "l'écriture de la vidéo s'est arrêtée";
  }
  endLocked(std::nullopt);
}

void UsbRecording::endLocked(std::optional<std::string> sentence) {
  auto active = std::move(active_);
  {
    std::lock_guard lock(active->endMutex);
    active->end.interruption = std::move(sentence);
  }
  finisher_.post([active] {
    if (active->recorder) finishPart(*active->recorder, active->path, *active);
    active->recorder.reset();
    MovieRecordingEnd end;
    {
      std::lock_guard lock(active->endMutex);
      end = active->end;
    }
    if (active->request.ended) active->request.ended(end);
  });
}

}  // namespace vantel
