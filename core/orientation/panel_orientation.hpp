#pragma once
// How the iPhone's panel lies under the picture, stored by its raw value.

#include <array>
#include <optional>
#include <string_view>

#include "core/geometry/geometry.hpp"

namespace vantel {

enum class PanelOrientation { upright, topLeft, topRight, upsideDown };

namespace PanelOrientations {

inline constexpr std::array<PanelOrientation, 4> allCases{
    PanelOrientation::upright, PanelOrientation::topLeft, PanelOrientation::topRight,
    PanelOrientation::upsideDown};

constexpr std::string_view rawValue(PanelOrientation orientation) {
  switch (orientation) {
    case PanelOrientation::upright: return "upright";
    case PanelOrientation::topLeft: return "topLeft";
    case PanelOrientation::topRight: return "topRight";
    case PanelOrientation::upsideDown: return "upsideDown";
  }
  return "upright";
}

constexpr std::optional<PanelOrientation> fromRawValue(std::string_view raw) {
  for (auto orientation : allCases) {
    if (rawValue(orientation) == raw) return orientation;
  }
  return std::nullopt;
}

// Normalized points, (0, 0) top-left, y downward: from the video on screen to the panel's own
// axes, which the pointer report carries, and back.
constexpr CGPoint panelPoint(PanelOrientation orientation, CGPoint fromVideo) {
  const auto [x, y] = fromVideo;
  switch (orientation) {
    case PanelOrientation::upright: return {x, y};
    case PanelOrientation::topLeft: return {1 - y, x};
    case PanelOrientation::topRight: return {y, 1 - x};
    case PanelOrientation::upsideDown: return {1 - x, 1 - y};
  }
  return fromVideo;
}

constexpr CGPoint videoPoint(PanelOrientation orientation, CGPoint fromPanel) {
  const auto [x, y] = fromPanel;
  switch (orientation) {
    case PanelOrientation::upright: return {x, y};
    case PanelOrientation::topLeft: return {y, 1 - x};
    case PanelOrientation::topRight: return {1 - y, x};
    case PanelOrientation::upsideDown: return {1 - x, 1 - y};
  }
  return fromPanel;
}

// One more quarter turn: upright, topRight, upsideDown, topLeft, and round again.
constexpr PanelOrientation nextQuarterTurn(PanelOrientation orientation) {
  switch (orientation) {
    case PanelOrientation::upright: return PanelOrientation::topRight;
    case PanelOrientation::topRight: return PanelOrientation::upsideDown;
    case PanelOrientation::upsideDown: return PanelOrientation::topLeft;
    case PanelOrientation::topLeft: return PanelOrientation::upright;
  }
  return PanelOrientation::upright;
}

// The orientations worth trying for a video of that size, in the order that wins ties: all
// four, since the size alone does not tell how the panel lies.
constexpr std::array<PanelOrientation, 4> candidates(CGSize /*forVideoSize*/) { return allCases; }

}  // namespace PanelOrientations
}  // namespace vantel
