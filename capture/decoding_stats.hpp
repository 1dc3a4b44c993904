#pragma once
// What a platform that decodes the device's video itself (the phone's USB stream) counts of
// its decoding since the stream started: the window's performance readout shows it.

#include <cstddef>
#include <cstdint>

namespace vantel {

struct DecodingStats {
  std::uint64_t received = 0;    // pictures given to the decoder
  std::uint64_t decoded = 0;     // pictures out of the decoder
  std::uint64_t skipped = 0;     // pictures not decoded while waiting for a key frame
  std::uint64_t losses = 0;      // waits for a key frame after a lost picture
  std::uint64_t fellBehind = 0;  // waits for a key frame because decoding could not keep up
  std::size_t mostQueued = 0;    // pictures waiting to be decoded, at most
  bool waitingForKeyFrame = false;

  bool operator==(const DecodingStats&) const = default;
};

}  // namespace vantel
