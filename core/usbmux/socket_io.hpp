#pragma once
// Blocking read-all and write-all loops on stream sockets, shared by the usbmux client and
// the forwarder's relays. Writes never raise SIGPIPE: a closed peer is an `io` error.

#include <cstdint>
#include <span>
#include <vector>

#include "core/usbmux/usbmux_error.hpp"

namespace vantel::SocketIO {

// Writes every byte, resuming after interrupted calls; `fd` must be a socket.
UsbmuxResult<void> writeAll(int fd, std::span<const std::uint8_t> bytes);

// Exactly `count` bytes; end of stream or an error before that fails with `io`.
UsbmuxResult<std::vector<std::uint8_t>> readExactly(int fd, std::int64_t count);

}  // namespace vantel::SocketIO
