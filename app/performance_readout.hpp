#pragma once
// The device window's performance readout: the measured frame rate and, where the
// application decodes the video itself, what its decoder received, decoded and skipped. A few
// short lines for a narrow window, numbers written the French way.

#include <optional>
#include <string>

#include "capture/decoding_stats.hpp"

namespace vantel::PerformanceReadout {

std::string text(double fps, const std::optional<DecodingStats>& decoding);

}  // namespace vantel::PerformanceReadout
