// Feeds arbitrary daemon replies to the codec: the header reader, the body reader (XML or
// binary property lists) and the readers of the two reply kinds. A decoded body is also
// written back, as a request would be.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/usbmux/usbmux_packet.hpp"

using namespace vantel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto header = UsbmuxPacket::decodeHeader(bytes)) {
    if (header->length != UsbmuxPacket::readLE(bytes, 0)) std::abort();
  }
  auto body = UsbmuxPacket::decodeBody(bytes);
  if (!body) return 0;
  (void)UsbmuxPacket::parseDeviceList(body.value());
  (void)UsbmuxPacket::resultNumber(body.value());
  (void)UsbmuxPacket::encode(body.value(), 1);
  return 0;
}
