#include "core/usbmux/usbmux_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/usbmux/socket_io.hpp"

namespace vantel {

namespace {

// Replies are small; anything this long is a broken or hostile peer.
constexpr std::uint32_t maximumPacketLength = 0x100000;

constexpr std::uint32_t listDevicesTag = 1;
constexpr std::uint32_t connectTag = 2;
constexpr std::uint32_t listenTag = 3;

class SocketCloser {
 public:
  explicit SocketCloser(int fd) : fd_(fd) {}
  ~SocketCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string UsbmuxClient::defaultSocketPath() {
  constexpr std::string_view prefix = "UNIX:";
  const char* address = std::getenv("USBMUXD_SOCKET_ADDRESS");
  if (address != nullptr) {
    const std::string_view text(address);
    if (text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix) {
      return std::string(text.substr(prefix.size()));
    }
  }
  return systemSocketPath;
}

UsbmuxResult<int> UsbmuxClient::openSocket() const {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return UsbmuxError::socket(errno);
  SocketCloser closer(fd);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  static_assert(sizeof(address.sun_path) > maximumPathLength);
  if (socketPath_.size() > maximumPathLength) return UsbmuxError::protocolError("socket path too long");
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  // The whole structure, zero-padded, as Linux measures it.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return UsbmuxError::connect(errno);
  }
  // No SO_NOSIGPIPE on Linux: SocketIO writes with MSG_NOSIGNAL instead. No timeouts.
  return closer.release();
}

UsbmuxResult<UsbmuxPacket::Message> UsbmuxClient::request(int fd, const UsbmuxPacket::Message& message,
                                                          std::uint32_t tag) {
  auto packet = UsbmuxPacket::encode(message, tag);
  if (!packet) return packet.error();
  if (auto written = SocketIO::writeAll(fd, packet.value()); !written) return written.error();

  auto headerBytes = SocketIO::readExactly(fd, UsbmuxPacket::headerSize);
  if (!headerBytes) return headerBytes.error();
  const auto header = UsbmuxPacket::decodeHeader(headerBytes.value());
  if (!header || header->length < UsbmuxPacket::headerSize || header->length >= maximumPacketLength) {
    return UsbmuxError::protocolError("invalid header");
  }
  auto body = SocketIO::readExactly(fd, std::int64_t{header->length} - std::int64_t{UsbmuxPacket::headerSize});
  if (!body) return body.error();
  return UsbmuxPacket::decodeBody(body.value());
}

UsbmuxResult<std::vector<UsbmuxDevice>> UsbmuxClient::listDevices() const {
  auto fd = openSocket();
  if (!fd) return fd.error();
  SocketCloser closer(fd.value());
  auto reply = request(fd.value(), UsbmuxPacket::listDevicesMessage(), listDevicesTag);
  if (!reply) return reply.error();
  return UsbmuxPacket::parseDeviceList(reply.value());
}

UsbmuxResult<int> UsbmuxClient::connect(std::int64_t deviceID, std::uint16_t port) const {
  auto fd = openSocket();
  if (!fd) return fd.error();
  SocketCloser closer(fd.value());
  auto reply = request(fd.value(), UsbmuxPacket::connectMessage(deviceID, port), connectTag);
  if (!reply) return reply.error();
  const std::int64_t number = UsbmuxPacket::resultNumber(reply.value()).value_or(-1);
  if (number != 0) return UsbmuxError::result(number);
  return closer.release();
}

UsbmuxResult<int> UsbmuxClient::listen() const {
  auto fd = openSocket();
  if (!fd) return fd.error();
  SocketCloser closer(fd.value());
  auto reply = request(fd.value(), UsbmuxPacket::listenMessage(), listenTag);
  if (!reply) return reply.error();
  const std::int64_t number = UsbmuxPacket::resultNumber(reply.value()).value_or(-1);
  if (number != 0) return UsbmuxError::result(number);
  return closer.release();
}

}  // namespace vantel
