#pragma once
// The virtual iPhone's video encoder: its rendered frames to H.264 the way the phone's
// sample buffers carry it (access units of NAL units behind four-byte big-endian lengths,
// and the avcC record of the stream), through GStreamer's x264enc tuned for zero latency
// as phones shape their stream (see Settings), with x264's fastest preset otherwise. One frame in gives its
// access unit out, synchronously: there is no lookahead and no B-frame. A frame of another size (the phone turned) starts a new
// stream: a new format and a key frame. Not thread-safe; one caller at a time.
//
// 4:2:0 H.264 needs even sizes: an odd side is padded by repeating the last column or row,
// and the format gives the coded size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/image/frame.hpp"

namespace vantel {

struct H264StreamFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // AVCDecoderConfigurationRecord: profile, level, SPS and PPS.
  std::vector<std::uint8_t> avcC;
  FrameColor color;

  bool operator==(const H264StreamFormat&) const = default;
};

struct H264AccessUnit {
  // Slice NAL units, each behind its length as a four-byte big-endian number; the parameter
  // sets are in the format's avcC only, as in the phone's samples.
  std::vector<std::uint8_t> nalUnits;
  bool keyFrame = false;
  // The same object for every access unit of one stream.
  std::shared_ptr<const H264StreamFormat> format;
};

class H264Encoder {
 public:
  struct Settings {
    double frameRate = 60;
    // Frames between key frames; a host that joins late waits at most this long.
    int keyFrameInterval = 120;
    // Constant quality (x264's quantizer, 0 to 50): screens are mostly flat, text must stay sharp.
    int quantizer = 23;
    // 0: as many as the cores this process may run on.
    int threads = 0;
    // As phones send it: High profile, CABAC, deblocked, one slice a picture, from one
    // thread. Otherwise x264's plainest stream: Baseline, CAVLC, a slice per thread.
    bool phoneShaped = true;
  };

  // The reason when GStreamer or x264enc is missing.
  using Created = std::variant<std::unique_ptr<H264Encoder>, std::string>;
  static Created create(Settings settings);
  static Created create() { return create(Settings{}); }
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // NV12 or I420 frames; none (and one error line) when the frame cannot be encoded.
  std::optional<H264AccessUnit> encode(const Frame& frame);
  // The next access unit is a key frame, in a new stream with a new format.
  void restart();

 private:
  struct Pipeline;
  explicit H264Encoder(Settings settings);
  bool open(std::int32_t width, std::int32_t height, FrameColor color, PixelFormat pixelFormat);

  Settings settings_;
  std::unique_ptr<Pipeline> pipeline_;
  std::shared_ptr<const H264StreamFormat> format_;
  std::uint64_t frames_ = 0;
};

}  // namespace vantel
