#pragma once
// A GATT attribute type: a 128-bit UUID, written in its 16-bit form ("2A4D") when it lies on
// the Bluetooth base UUID. Compares by value, so "2A4D" equals its full 128-bit spelling.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pairing/uuid.hpp"

namespace vantel {

class BluetoothUUID {
 public:
  static BluetoothUUID fromShort(std::uint16_t number);
  // 4 hexadecimal digits, or the 36-character form; anything else gives none.
  static std::optional<BluetoothUUID> parse(std::string_view text);

  // The 16-bit number when the UUID lies on the base UUID.
  std::optional<std::uint16_t> shortForm() const;
  std::string uuidString() const;
  const UUID& value() const { return value_; }

  auto operator<=>(const BluetoothUUID&) const = default;

 private:
  explicit BluetoothUUID(const UUID& value) : value_(value) {}

  UUID value_;
};

}  // namespace vantel
