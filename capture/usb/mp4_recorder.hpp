#pragma once
// Writes H.264 pictures into an MP4 file as they come: the phone's own pictures without
// re-encoding (appsrc ! h264parse ! mp4mux ! filesink), or raw pictures of a grabber encoded
// on the way (appsrc ! videoconvert ! <H.264 encoder> ! h264parse ! mp4mux ! filesink), with
// the sound as AAC when there is one. The file is whole once finish() returns; a live,
// fragmented recording also plays when it was never finished (the program killed, the cable
// pulled): each second of pictures is a self-contained fragment.
//
// One thread at a time. A live recorder never waits: the muxer and the file run on
// GStreamer's own threads behind a bounded queue, and a picture that finds the queue full is
// dropped, with those after it up to the next key frame.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "capture/usb/h264_format.hpp"
#include "core/image/frame.hpp"

namespace vantel {

struct Mp4RecorderOptions {
  // Never blocks the caller (above); the command-line recorder rather waits for the disk.
  bool live = false;
  // One fragment a second, so that a file cut short still plays up to its last second.
  bool fragmented = false;
  // 16-bit interleaved LPCM the file carries as its sound, encoded to AAC; none for no sound.
  struct Sound {
    double sampleRate = 48000;
    std::uint32_t channels = 2;
  };
  std::optional<Sound> sound;
  // The most the queue in front of the muxer holds.
  std::size_t queueBytes = 32u << 20;
};

class Mp4Recorder {
 public:
  // French text when the file or GStreamer's pieces are missing.
  static std::variant<std::unique_ptr<Mp4Recorder>, std::string> create(const std::string& path,
                                                                        Mp4RecorderOptions options = {});
  ~Mp4Recorder();
  Mp4Recorder(const Mp4Recorder&) = delete;
  Mp4Recorder& operator=(const Mp4Recorder&) = delete;

  // The first format is the file's. An MP4 track keeps one size: a later, different format
  // (the phone turned) ends the recording; the refusal says so.
  std::optional<std::string> setFormat(const H264Format& format);
  // Raw pictures of this size instead, encoded to H.264 by the best encoder that opens
  // (hardware first, else x264 at a speed that keeps up); its name in `encoderName()`.
  std::optional<std::string> setRawFormat(std::int32_t width, std::int32_t height);
  // False once the recording has ended or failed. Pictures are placed at `presentation`
  // nanoseconds from the first, or when they arrive. Until a key frame has been written,
  // other pictures are dropped (they could not be decoded).
  bool write(std::span<const std::uint8_t> accessUnit, std::optional<std::int64_t> presentation = std::nullopt);
  // A raw picture of the raw format's size (others are dropped), placed when it arrives.
  bool writeFrame(const std::shared_ptr<const Frame>& frame);
  // Sound in the options' format, placed after the sound before it (or, the first time, when
  // it arrives). Dropped before the first picture and when the queue is full.
  bool writeSound(std::span<const std::uint8_t> lpcm);
  int picturesWritten() const { return written_; }
  int picturesDropped() const { return dropped_; }
  const std::string& encoderName() const { return encoder_; }
  // Closes the file (the index is written at the end); the failure, if any.
  std::optional<std::string> finish();
  // The system's error number of the file's failure (ENOSPC for a full disk), 0 when none or
  // unknown; set once write() returned false or finish() failed.
  int systemError() const;

 private:
  struct Pipeline;
  Mp4Recorder() = default;
  bool fits(std::size_t bytes);
  bool noteFailure();
  std::int64_t arrival();
  std::optional<std::string> play();
  void padSound(std::int64_t videoTime);
  bool pushSound(std::span<const std::uint8_t> lpcm, std::uint64_t frames);

  std::unique_ptr<Pipeline> pipeline_;
  Mp4RecorderOptions options_;
  std::optional<H264Format> format_;
  std::int32_t rawWidth_ = 0;
  std::int32_t rawHeight_ = 0;
  bool started_ = false;
  int lengthSize_ = 4;
  int written_ = 0;
  int dropped_ = 0;
  bool awaitingKeyFrame_ = true;
  std::string encoder_;
  std::int64_t firstArrival_ = -1;
  std::int64_t lastTime_ = -1;
  std::int64_t soundStart_ = -1;
  std::uint64_t soundFrames_ = 0;
  bool ended_ = false;
};

}  // namespace vantel
