#pragma once
// The few blocking socket calls the simulated daemon and agent need.

#include <cstdint>
#include <string>

namespace vantel::SimSockets {

// A connected TCP socket to 127.0.0.1:port, or -1.
int connectLoopback(std::uint16_t port);
// Sends everything (no SIGPIPE); false on error.
bool sendAll(int fd, const void* data, std::size_t size);
bool sendAll(int fd, const std::string& text);
// Exactly `size` bytes, or fewer when the stream ended first.
std::string readSome(int fd, std::size_t size);

}  // namespace vantel::SimSockets
