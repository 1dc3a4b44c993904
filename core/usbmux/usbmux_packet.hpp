#pragma once
// The usbmux wire codec: the two requests we send (list devices, connect), the 16-byte
// little-endian packet header, and the replies read back. No I/O here.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/usbmux/plist_value.hpp"
#include "core/usbmux/usbmux_device.hpp"
#include "core/usbmux/usbmux_error.hpp"

namespace vantel::UsbmuxPacket {

inline constexpr std::size_t headerSize = 16;
inline constexpr std::uint32_t version = 1;
inline constexpr std::uint32_t plistMessageType = 8;
inline constexpr std::string_view clientVersion = "vantel-0.1";
inline constexpr std::string_view progName = "Vantel";

using Bytes = std::vector<std::uint8_t>;
using Message = PlistDictionary;

struct Header {
  std::uint32_t length = 0;  // the whole packet, header included
  std::uint32_t version = 0;
  std::uint32_t type = 0;
  std::uint32_t tag = 0;
  bool operator==(const Header&) const = default;
};

Message listDevicesMessage();
// Asks the daemon to keep the connection and tell of devices coming and going on it.
Message listenMessage();
// The port travels with its two bytes swapped (network order read as a host number).
Message connectMessage(std::int64_t deviceID, std::uint16_t port);

// Header and XML body; fails only when the message cannot be written.
UsbmuxResult<Bytes> encode(const Message& message, std::uint32_t tag);
// None below 16 bytes; nothing is validated.
std::optional<Header> decodeHeader(std::span<const std::uint8_t> bytes);
// Any standard property-list format; a non-dictionary fails with "body is not a dictionary".
UsbmuxResult<Message> decodeBody(std::span<const std::uint8_t> bytes);

// The devices of a ListDevices reply in the daemon's order; malformed entries are skipped.
std::vector<UsbmuxDevice> parseDeviceList(const Message& message);
// "Number" of a "Result" reply.
std::optional<std::int64_t> resultNumber(const Message& message);

// The four bytes at `offset` as a little-endian number; the caller keeps offset + 4 in range.
std::uint32_t readLE(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace vantel::UsbmuxPacket
