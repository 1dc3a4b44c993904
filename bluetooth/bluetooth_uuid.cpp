#include "bluetooth/bluetooth_uuid.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vantel {

namespace {

// 00000000-0000-1000-8000-00805F9B34FB
constexpr UUID::Bytes baseUUID{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

}  // namespace

BluetoothUUID BluetoothUUID::fromShort(std::uint16_t number) {
  auto bytes = baseUUID;
  bytes[2] = static_cast<std::uint8_t>(number >> 8);
  bytes[3] = static_cast<std::uint8_t>(number & 0xFF);
  return BluetoothUUID(UUID(bytes));
}

std::optional<BluetoothUUID> BluetoothUUID::parse(std::string_view text) {
  if (text.size() == 4) {
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return fromShort(number);
  }
  if (const auto full = UUID::parse(text)) return BluetoothUUID(*full);
  return std::nullopt;
}

std::optional<std::uint16_t> BluetoothUUID::shortForm() const {
  const auto& bytes = value_.bytes();
  if (bytes[0] != 0 || bytes[1] != 0 || !std::equal(bytes.begin() + 4, bytes.end(), baseUUID.begin() + 4)) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
}

std::string BluetoothUUID::uuidString() const {
  if (const auto number = shortForm()) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(*number));
    return text;
  }
  return value_.uuidString();
}

}  // namespace vantel
