#include "core/usbmux/usbmux_packet.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/usbmux/plist_codec.hpp"

namespace vantel::UsbmuxPacket {

namespace {

void appendLE(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

Message listDevicesMessage() {
  return {
      {"MessageType", "ListDevices"},
      {"ClientVersionString", std::string(clientVersion)},
      {"ProgName", std::string(progName)},
  };
}

Message listenMessage() {
  return {
      {"MessageType", "Listen"},
      {"ClientVersionString", std::string(clientVersion)},
      {"ProgName", std::string(progName)},
  };
}

Message connectMessage(std::int64_t deviceID, std::uint16_t port) {
  const auto swapped = static_cast<std::uint16_t>((port >> 8) | (port << 8));
  return {
      {"MessageType", "Connect"},
      {"DeviceID", deviceID},
      {"PortNumber", std::int64_t{swapped}},
      {"ClientVersionString", std::string(clientVersion)},
      {"ProgName", std::string(progName)},
  };
}

UsbmuxResult<Bytes> encode(const Message& message, std::uint32_t tag) {
  auto body = PlistCodec::xml(message);
  if (!body) return body.error();
  const std::string& text = body.value();
  if (text.size() > UINT32_MAX - headerSize) return UsbmuxError::propertyList("message too large");
  Bytes packet;
  packet.reserve(headerSize + text.size());
  appendLE(packet, static_cast<std::uint32_t>(headerSize + text.size()));
  appendLE(packet, version);
  appendLE(packet, plistMessageType);
  appendLE(packet, tag);
  packet.insert(packet.end(), text.begin(), text.end());
  return packet;
}

std::optional<Header> decodeHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < headerSize) return std::nullopt;
  return Header{readLE(bytes, 0), readLE(bytes, 4), readLE(bytes, 8), readLE(bytes, 12)};
}

UsbmuxResult<Message> decodeBody(std::span<const std::uint8_t> bytes) {
  auto value = PlistCodec::read(bytes);
  if (!value) return value.error();
  auto* dictionary = std::get_if<PlistDictionary>(&value.value().storage);
  if (dictionary == nullptr) return UsbmuxError::protocolError("body is not a dictionary");
  return std::move(*dictionary);
}

std::vector<UsbmuxDevice> parseDeviceList(const Message& message) {
  std::vector<UsbmuxDevice> devices;
  const auto* list = plistEntry<PlistArray>(message, "DeviceList");
  if (list == nullptr) return devices;
  for (const auto& item : *list) {
    const auto* entry = item.as<PlistDictionary>();
    if (entry == nullptr) continue;
    const auto* properties = plistEntry<PlistDictionary>(*entry, "Properties");
    if (properties == nullptr) continue;
    const auto* deviceID = plistEntry<std::int64_t>(*properties, "DeviceID");
    if (deviceID == nullptr) deviceID = plistEntry<std::int64_t>(*entry, "DeviceID");
    if (deviceID == nullptr) continue;
    const auto* serial = plistEntry<std::string>(*properties, "SerialNumber");
    if (serial == nullptr) continue;
    const auto* connection = plistEntry<std::string>(*properties, "ConnectionType");
    devices.push_back({*deviceID, *serial, connection != nullptr ? *connection : "Unknown"});
  }
  return devices;
}

std::optional<std::int64_t> resultNumber(const Message& message) {
  const auto* type = plistEntry<std::string>(message, "MessageType");
  if (type == nullptr || *type != "Result") return std::nullopt;
  const auto* number = plistEntry<std::int64_t>(message, "Number");
  if (number == nullptr) return std::nullopt;
  return *number;
}

std::uint32_t readLE(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    std::fprintf(stderr, "UsbmuxPacket::readLE: offset %zu outside %zu bytes\n", offset, bytes.size());
    std::abort();
  }
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return value;
}

}  // namespace vantel::UsbmuxPacket
