#include "core/orientation/orientation_calibrator.hpp"

#include <cmath>

namespace vantel {
namespace OrientationCalibrator {
namespace {

// The candidate whose prediction of `probe` lies nearest the change, the earlier one on a
// tie; none when even that one is farther than `tolerance`.
std::optional<PanelOrientation> vote(CGPoint probe, CGPoint seen, std::span<const PanelOrientation> candidates) {
  std::optional<PanelOrientation> nearest;
  double nearestDistance = 0;
  for (PanelOrientation candidate : candidates) {
    const CGPoint predicted = PanelOrientations::videoPoint(candidate, probe);
    const double distance = std::hypot(predicted.x - seen.x, predicted.y - seen.y);
    if (!nearest || distance < nearestDistance) {
      nearest = candidate;
      nearestDistance = distance;
    }
  }
  if (!nearest || nearestDistance > tolerance) return std::nullopt;
  return nearest;
}

}  // namespace

std::vector<std::optional<LumaGrid::Peak>> peaks(const LumaGrid& base, std::span<const LumaGrid> frames) {
  std::vector<std::optional<LumaGrid::Peak>> found;
  found.reserve(frames.size());
  for (const LumaGrid& frame : frames) found.push_back(frame.peakChange(base, radius, rest, restExclusion));
  return found;
}

std::optional<PanelOrientation> decide(const LumaGrid& base, std::span<const LumaGrid> frames,
                                       std::span<const PanelOrientation> candidates) {
  if (candidates.size() < 2) {
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
  }
  if (frames.size() != probes.size()) return std::nullopt;

  const auto seen = peaks(base, frames);
  std::array<std::optional<PanelOrientation>, 2> votes;
  for (std::size_t j = 0; j < probes.size(); ++j) {
    // Below minimumChange the pointer was not seen; a NaN change never counts as seen.
    if (!seen[j] || !(seen[j]->change >= minimumChange)) return std::nullopt;
    votes[j] = vote(probes[j], seen[j]->point, candidates);
    if (!votes[j]) return std::nullopt;
  }
  if (votes[0] != votes[1]) return std::nullopt;
  return votes[0];
}

}  // namespace OrientationCalibrator
}  // namespace vantel
