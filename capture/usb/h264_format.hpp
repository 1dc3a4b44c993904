#pragma once
// What the H.264 decoder needs from a video format description, and the rules the phone's
// pictures must follow before they are decoded. No GStreamer here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantel {

// What a video format description says that the decoder needs.
struct H264Format {
  std::uint32_t codec = 0;  // FourCC, first character in the high byte: 'avc1'
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> avcC;  // the AVC decoder configuration record (SPS, PPS)

  bool operator==(const H264Format&) const = default;
};

namespace H264Stream {

inline constexpr std::uint32_t avc1 = 0x61766331;

// The FourCC as four characters, unprintable ones as '?'.
std::string fourCC(std::uint32_t code);
// The French sentence shown when the format cannot be decoded; none when it can.
std::optional<std::string> refusal(const H264Format& format);
// Bytes in each NAL unit's length prefix, from a valid avcC (1, 2 or 4).
int lengthSize(std::span<const std::uint8_t> avcC);
// Whether the length prefixes walk exactly to the end of the access unit.
bool isWellFormed(std::span<const std::uint8_t> accessUnit, int lengthSize);

// What a well-formed access unit holds: its slices, and whether one is an IDR slice (a
// picture that needs no other to decode).
struct Pictures {
  int slices = 0;
  bool keyFrame = false;
};
Pictures picturesOf(std::span<const std::uint8_t> accessUnit, int lengthSize);

}  // namespace H264Stream

}  // namespace vantel
