#pragma once
// The control channel, in the order the settings picker lists it.

#include <array>
#include <optional>
#include <string_view>

namespace vantel {

enum class ControlMode { bluetooth, webDriverAgent };

namespace ControlModes {

inline constexpr std::array<ControlMode, 2> allCases{ControlMode::bluetooth, ControlMode::webDriverAgent};

constexpr std::string_view rawValue(ControlMode mode) {
  return mode == ControlMode::webDriverAgent ? "webDriverAgent" : "bluetooth";
}

constexpr std::optional<ControlMode> fromRawValue(std::string_view raw) {
  for (auto mode : allCases) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

}  // namespace ControlModes
}  // namespace vantel
