#include "core/usbmux/socket_io.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vantel::SocketIO {

UsbmuxResult<void> writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Linux has no per-socket SO_NOSIGPIPE; the flag keeps the signal away per call.
    const ssize_t result = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return UsbmuxError::io();
    sent += static_cast<std::size_t>(result);
  }
  return {};
}

UsbmuxResult<std::vector<std::uint8_t>> readExactly(int fd, std::int64_t count) {
  if (count <= 0) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t result = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return UsbmuxError::io();
    got += static_cast<std::size_t>(result);
  }
  return buffer;
}

}  // namespace vantel::SocketIO
