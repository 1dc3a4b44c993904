#pragma once
// Decides how the panel lies from a base grid and two probe grids: the pointer rests at
// `rest`, is sent to each of `probes` in turn, and each frame's change must show where one
// orientation predicts that probe. No decision is an ordinary outcome.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/geometry.hpp"
#include "core/orientation/luma_grid.hpp"
#include "core/orientation/panel_orientation.hpp"

namespace vantel {
namespace OrientationCalibrator {

inline constexpr CGPoint rest{0.5, 0.5};                                   // panel point
inline constexpr std::array<CGPoint, 2> probes{CGPoint{0.2, 0.25}, CGPoint{0.8, 0.75}};  // in this order
inline constexpr double radius = 0.035;         // search window half size, fraction of the width
inline constexpr double restExclusion = 0.14;   // changes this near `rest` are the resting pointer
inline constexpr double tolerance = 0.16;       // farthest a change may lie from a prediction
inline constexpr double minimumChange = 2;      // mean grey-level change of a visible pointer

// peakChange of each frame from `base`, in order, outside the rest exclusion.
std::vector<std::optional<LumaGrid::Peak>> peaks(const LumaGrid& base, std::span<const LumaGrid> frames);

// `frames` holds one grid per probe; `candidates` in the order that wins ties. With fewer
// than two candidates no grid is examined.
std::optional<PanelOrientation> decide(const LumaGrid& base, std::span<const LumaGrid> frames,
                                       std::span<const PanelOrientation> candidates);

}  // namespace OrientationCalibrator
}  // namespace vantel
