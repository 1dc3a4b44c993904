#include "app/performance_readout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vantel::PerformanceReadout {

namespace {

// Thousands apart by a narrow no-break space, as French writes them.
std::string count(std::uint64_t value) {
  std::string digits = std::to_string(value), grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += "\u202F";
    grouped += digits[i];
  }
  return grouped;
}

// One decimal, after a comma.
std::string rate(double fps) {
  const auto tenths = static_cast<std::uint64_t>(std::llround(std::max(0.0, fps) * 10));
  return count(tenths / 10) + "," + std::to_string(tenths % 10);
}

}  // namespace

std::string text(double fps, const std::optional<DecodingStats>& decoding) {
  std::string readout = rate(fps) + " images/s";
  if (!decoding) return readout;
  const DecodingStats& stats = *decoding;
  readout += " · file d'attente max " + count(stats.mostQueued);
  readout += "\nreçues " + count(stats.received) + " · décodées " + count(stats.decoded) + " · sautées " +
             count(stats.skipped);
  readout += "\npertes " + count(stats.losses) + " · décrochages " + count(stats.fellBehind);
  if (stats.waitingForKeyFrame) readout += " · en attente d'une image clé";
  return readout;
}

}  // namespace vantel::PerformanceReadout
