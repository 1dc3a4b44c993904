#pragma once
// The two exchanges with the USB multiplexer daemon: list the attached devices, and open a
// byte stream to a TCP port on one of them. Each call opens its own Unix-socket connection,
// sends one request and reads one reply; every call blocks. No state: safe from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/usbmux/usbmux_device.hpp"
#include "core/usbmux/usbmux_error.hpp"
#include "core/usbmux/usbmux_packet.hpp"

namespace vantel {

class UsbmuxClient {
 public:
  static constexpr const char* systemSocketPath = "/var/run/usbmuxd";
  // Longest path accepted, in bytes (the terminating zero not counted).
  static constexpr std::size_t maximumPathLength = 103;

  explicit UsbmuxClient(std::string socketPath) : socketPath_(std::move(socketPath)) {}

  // The path of USBMUXD_SOCKET_ADDRESS when it reads "UNIX:/path" (the libusbmuxd tools'
  // convention), else the system daemon's.
  static std::string defaultSocketPath();

  const std::string& socketPath() const { return socketPath_; }

  UsbmuxResult<std::vector<UsbmuxDevice>> listDevices() const;
  // A stream socket now carrying the bytes of `port` on the device; the caller closes it.
  UsbmuxResult<int> connect(std::int64_t deviceID, std::uint16_t port) const;
  // A connection the daemon accepted as a listener: it stays open while the daemon runs and
  // carries its device news. The caller closes it.
  UsbmuxResult<int> listen() const;

 private:
  UsbmuxResult<int> openSocket() const;
  static UsbmuxResult<UsbmuxPacket::Message> request(int fd, const UsbmuxPacket::Message& message,
                                                     std::uint32_t tag);

  std::string socketPath_;
};

}  // namespace vantel
