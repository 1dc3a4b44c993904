#pragma once
// How the iPhone's panel lies under the picture, stored by its raw value.

#include <array>
#include <optional>
#include <string_view>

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

}  // namespace PanelOrientations
}  // namespace vantel
