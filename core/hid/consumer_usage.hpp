#pragma once
// The Consumer-page usages the phone's buttons need (home, lock, volume).

#include <array>
#include <cstdint>
#include <optional>

namespace vantel {

enum class ConsumerUsage : std::uint16_t {
  home = 0x0223,        // AC Home
  power = 0x0030,       // Power
  volumeUp = 0x00E9,    // Volume Increment
  volumeDown = 0x00EA,  // Volume Decrement
};

namespace ConsumerUsages {

inline constexpr std::array<ConsumerUsage, 4> allCases{ConsumerUsage::home, ConsumerUsage::power,
                                                       ConsumerUsage::volumeUp, ConsumerUsage::volumeDown};

constexpr std::uint16_t rawValue(ConsumerUsage usage) { return static_cast<std::uint16_t>(usage); }

constexpr std::optional<ConsumerUsage> fromRawValue(std::uint16_t raw) {
  for (auto usage : allCases) {
    if (rawValue(usage) == raw) return usage;
  }
  return std::nullopt;
}

}  // namespace ConsumerUsages
}  // namespace vantel
