#pragma once
// Decodes the phone's H.264 pictures into frames for the capture path, over GStreamer:
// appsrc (length-prefixed NAL units, one access unit per buffer, the avcC record as codec
// data) ! h264parse ! decoder ! appsink. The decoder is the best hardware one that opens,
// else avdec_h264 with slice threads as many as the pictures have slices (a phone's one
// slice decodes on one thread): frame threads would hold the newest picture back until
// another comes, and a still phone sends none. Decoded frames (NV12 from hardware, I420
// from avdec_h264: both pass untouched) reference the decoder's buffers; no pixel is copied.
//
// Every picture received is decoded, in order. Only a picture that cannot be (lost before it
// came, or the decoder too far behind to catch up) stops decoding until the next key frame:
// the pictures after it would be drawn over one the decoder never had. The last good picture
// stays meanwhile, and the log says so once.
//
// setFormat and decode come from one thread; frames arrive on GStreamer's streaming thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "capture/decoding_stats.hpp"
#include "capture/sample_buffer.hpp"
#include "capture/usb/h264_format.hpp"

namespace vantel {

class H264Decoder {
 public:
  using FrameHandler = std::function<void(SampleBuffer sample)>;
  struct Options {
    bool allowHardware = true;
    // Pictures waiting to be decoded, at most: more means decoding has fallen behind for good
    // (half a second at 60 frames a second).
    std::size_t queueLimit = 30;
  };

  using Stats = DecodingStats;

  // A hardware decoder GStreamer lists for H.264, with its rank.
  struct Candidate {
    std::string name;
    int rank = 0;
  };
  // The decoders to try, best first: hardware ones by rank (then name), avdec_h264 last.
  static std::vector<std::string> decoderOrder(std::vector<Candidate> hardware);
  // avdec_h264's slice threads for pictures of `slices` slices on `cores` cores.
  static int sliceThreadsFor(int slices, int cores);

  // None of GStreamer's pieces may be missing; the text says which is.
  static std::variant<std::unique_ptr<H264Decoder>, std::string> create(FrameHandler onFrame, Options options);
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Takes a format (a new one when the phone turns): the next access unit decodes with it,
  // in the same pipeline. The refusal's sentence when it cannot be decoded.
  std::optional<std::string> setFormat(const H264Format& format);
  const std::optional<H264Format>& format() const { return format_; }
  // One access unit. False when there is no format yet, the unit is malformed (it is then
  // dropped), or the pipeline has failed.
  bool decode(std::span<const std::uint8_t> accessUnit);
  // A picture was lost before it came here (a cut cable, an unreadable message): nothing is
  // decoded until the next key frame, and the last good picture stays.
  void pictureLost();
  Stats stats() const;
  // The decoder element in use ("avdec_h264", "vah264dec"…).
  const std::string& decoderName() const { return decoderName_; }
  // What GStreamer said when the pipeline failed; none while it works.
  std::optional<std::string> failure() const;

  // One picture on its own (a key frame), decoded in software; none when it does not decode
  // within `seconds`. For tools that turn a captured sample into an image.
  static std::variant<std::shared_ptr<const Frame>, std::string> decodeOne(const H264Format& format,
                                                                          std::span<const std::uint8_t> accessUnit,
                                                                          double seconds = 10.0);

 private:
  struct Pipeline;
  H264Decoder() = default;

  std::unique_ptr<Pipeline> pipeline_;
  std::optional<H264Format> format_;
  int lengthSize_ = 4;
  std::string decoderName_;
  std::size_t queueLimit_ = 30;
  bool threadsChosen_ = false;  // for the current format
};

}  // namespace vantel
