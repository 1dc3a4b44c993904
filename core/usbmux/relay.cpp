#include "core/usbmux/relay.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "core/runtime/log.hpp"
#include "core/usbmux/named_thread.hpp"
#include "core/usbmux/socket_io.hpp"

namespace vantel::Relay {

namespace {

// Both descriptors of one relayed connection; the direction that ends last closes them.
struct Pair {
  Pair(int first, int second) : a(first), b(second) {}
  ~Pair() {
    ::close(a);
    ::close(b);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  const int a;
  const int b;
};

void pump(int source, int destination) {
  std::vector<std::uint8_t> buffer(bufferSize);
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!SocketIO::writeAll(destination, std::span(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  ::shutdown(destination, SHUT_WR);
}

}  // namespace

void start(int a, int b) {
  // The shared pair is released by whichever direction finishes last.
  auto pair = std::make_shared<Pair>(a, b);
  const bool forward = startNamedThread(threadName, [pair] { pump(pair->a, pair->b); });
  const bool backward = startNamedThread(threadName, [pair] { pump(pair->b, pair->a); });
  if (!forward || !backward) {
    Log::usbmux().error("Relay threads unavailable, connection closed");
    // A direction already running sees its source shut down, ends, and lets the pair go.
    ::shutdown(a, SHUT_RDWR);
    ::shutdown(b, SHUT_RDWR);
  }
}

}  // namespace vantel::Relay
