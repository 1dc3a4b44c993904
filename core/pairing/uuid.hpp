#pragma once
// A 128-bit UUID compared by value: the identity of a Bluetooth central and, on the Bluetooth
// base, of services and characteristics. Its text is the canonical 8-4-4-4-12 upper-case form.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantel {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr UUID() = default;
  constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // Accepts the 36-character hyphenated form, hexadecimal digits in either case; anything
  // else gives none.
  static std::optional<UUID> parse(std::string_view text);

  std::string uuidString() const;
  const Bytes& bytes() const { return bytes_; }

  auto operator<=>(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace vantel
