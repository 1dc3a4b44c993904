#pragma once
// The vendor requests an Apple phone answers on its control endpoint to show or hide its
// audio/video configuration, as usbmuxd and the phones use them. Every transport (libusb,
// the in-memory bus, test fixtures that play a phone's USB side) takes the bytes from here.
//
// A phone has "modes", each a set of configurations: mode 1 is the usual one (four
// configurations: PTP and usbmux), mode 2 adds a fifth configuration holding the
// audio/video stream interface (class 0xFF, subclass 0x2A, protocol 0xFF) beside usbmux.
// A phone that accepts a change leaves the bus and enumerates again in the new mode; the
// request's own result says nothing about what came back, so the host looks at the
// configurations it gets afterwards.

#include <array>
#include <cstdint>

namespace vantel::UsbAV {

// A control request's setup fields (USB 2.0, 9.3).
struct ControlRequest {
  std::uint8_t requestType = 0;  // bmRequestType
  std::uint8_t request = 0;      // bRequest
  std::uint16_t value = 0;       // wValue
  std::uint16_t index = 0;       // wIndex
  std::uint16_t length = 0;      // wLength: the bytes the data stage carries

  bool operator==(const ControlRequest&) const = default;
};

// The eight bytes of the setup packet, little-endian fields, as they go on the wire.
constexpr std::array<std::uint8_t, 8> setupPacket(const ControlRequest& r) {
  return {r.requestType,
          r.request,
          static_cast<std::uint8_t>(r.value & 0xFF),
          static_cast<std::uint8_t>(r.value >> 8),
          static_cast<std::uint8_t>(r.index & 0xFF),
          static_cast<std::uint8_t>(r.index >> 8),
          static_cast<std::uint8_t>(r.length & 0xFF),
          static_cast<std::uint8_t>(r.length >> 8)};
}

// bmRequestType: vendor request to the device, with its data stage going to the host (IN)
// or without data (OUT).
inline constexpr std::uint8_t vendorDeviceIn = 0xC0;
inline constexpr std::uint8_t vendorDeviceOut = 0x40;

// bRequest: sets the mode (wIndex); asks for the mode (four bytes back).
inline constexpr std::uint8_t setModeRequest = 0x52;
inline constexpr std::uint8_t getModeRequest = 0x45;

// wIndex of the set-mode request, IN form.
inline constexpr std::uint16_t usualMode = 1;        // the four usual configurations
inline constexpr std::uint16_t audioVideoMode = 2;   // the usual ones and the audio/video one
// wIndex of the OUT form that takes the audio/video configuration away.
inline constexpr std::uint16_t outFormOff = 0;

// The set-mode answer byte (IN form): 0 when the phone accepts and is about to enumerate
// again; anything else is a refusal (the phone is already in that mode, or does not have it).
inline constexpr std::uint8_t modeAccepted = 0;

// The form usbmuxd uses and tried first: device to host, one byte back.
constexpr ControlRequest setModeIn(bool on) {
  return {vendorDeviceIn, setModeRequest, 0, on ? audioVideoMode : usualMode, 1};
}
// The older form, sent when a phone does not take the IN form: no data stage, wIndex 2 to
// add the audio/video configuration, 0 to take it away.
constexpr ControlRequest setModeOut(bool on) {
  return {vendorDeviceOut, setModeRequest, 0, on ? audioVideoMode : outFormOff, 0};
}
// The mode query; phones answer four bytes (3:3:3:0 in the usual mode, 5:3:3:0 otherwise
// as far as is known). Not needed to switch, listed so that fixtures answer it like a phone.
inline constexpr ControlRequest getMode{vendorDeviceIn, getModeRequest, 0, 0, 4};

}  // namespace vantel::UsbAV
