#pragma once
// Records a phone's USB stream as it arrives (or a grabber's raw pictures, encoded): its H.264 pictures into MP4 files without
// re-encoding, with its sound (as AAC) when the session plays it. A turn of the phone changes
// the pictures' size, which an MP4 track cannot: the recording goes on in a new file, the next
// part. The files are fragmented, so that one cut short (the program killed) still plays.
//
// The stream's side (format, pictures, sound, end) is called on the stream's executor and
// only hands bytes to GStreamer's bounded queue: the decoding of the live picture never waits
// for the disk. The pictures since the last key frame are kept, so that a recording starts at
// once with a picture that decodes. Parts are finished on a queue of their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/movie_recording.hpp"
#include "capture/usb/h264_format.hpp"
#include "capture/usb/mp4_recorder.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {

class UsbRecording {
 public:
  // Pictures kept since the last key frame, at most; a longer run waits for the next one.
  static constexpr std::size_t keptBytes = 16u << 20;

  UsbRecording();
  ~UsbRecording();
  UsbRecording(const UsbRecording&) = delete;
  UsbRecording& operator=(const UsbRecording&) = delete;

  // The stream's side.
  void videoFormat(const H264Format& format);
  void videoSample(std::span<const std::uint8_t> accessUnit);
  void audioSample(std::span<const std::uint8_t> lpcm, double sampleRate, std::uint32_t channels);
  // A grabber's raw picture instead, encoded; a new size begins a new part, as a turn does.
  void videoFrame(const std::shared_ptr<const Frame>& frame);
  // The stream ended: with the sentence the user reads when it ended on its own (unplugged),
  // without one when the session stopped it. A recording under way ends with it.
  void streamEnded(std::optional<std::string> sentence);

  // The session's side.
  bool start(MovieRecording recording);
  void stop();
  // Waits until every part handed over has been finished (tests, shutdown).
  void flush();

 private:
  struct Active;
  static void finishPart(Mp4Recorder& recorder, const std::string& path, Active& active);
  // Callers hold mutex_.
  void openPartLocked();
  void retirePartLocked();
  void endLocked(std::optional<std::string> sentence);
  void failLocked();
  void writeKeptLocked();

  std::mutex mutex_;
  std::optional<H264Format> format_;
  std::optional<std::pair<std::int32_t, std::int32_t>> rawSize_;
  int lengthSize_ = 4;
  std::vector<std::vector<std::uint8_t>> kept_;  // since the last key frame
  std::size_t keptSize_ = 0;
  bool keptComplete_ = false;  // kept_ begins with a key frame
  struct Sound {
    double sampleRate;
    std::uint32_t channels;
  };
  std::optional<Sound> sound_;
  std::shared_ptr<Active> active_;
  ThreadQueue finisher_{"vtl.capture.record"};
};

}  // namespace vantel
