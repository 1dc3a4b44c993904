#include "core/usbmux/port_forwarder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "core/runtime/log.hpp"
#include "core/usbmux/named_thread.hpp"
#include "core/usbmux/relay.hpp"

namespace vantel {

class PortForwarder::Listener {
 public:
  explicit Listener(int fd) : fd_(fd) {}
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  bool isStopped() const { return stopped_.load(); }

  // Wakes a blocked `accept` (a plain close would not on Linux) or a pause, and refuses
  // newcomers.
  void stop() {
    {
      std::lock_guard guard(pauseLock_);
      stopped_.store(true);
    }
    pauseEnded_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
  }

  // False when stopped during the pause.
  bool pause(std::chrono::milliseconds length) {
    std::unique_lock guard(pauseLock_);
    return !pauseEnded_.wait_for(guard, length, [this] { return stopped_.load(); });
  }

 private:
  const int fd_;
  std::atomic<bool> stopped_{false};
  std::mutex pauseLock_;
  std::condition_variable pauseEnded_;
};

namespace {

// On Linux `accept` also reports errors already pending on the new connection; those
// concern that client only and the next one is accepted as usual.
bool isTransient(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

// The process (or system) is out of descriptors or memory. The pending connection stays in
// the backlog, so accepting again at once would spin; it is taken once resources come back.
bool isExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

void acceptLoop(PortForwarder::Listener& listener, const PortForwarder::Connector& connector) {
  auto pause = PortForwarder::firstPause;
  bool exhausted = false;
  for (;;) {
    const int accepted = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      const int error = errno;
      if (isTransient(error)) continue;
      if (isExhaustion(error) && !listener.isStopped()) {
        if (!exhausted) Log::usbmux().error("Forwarder pausing accepts: {}", std::strerror(error));
        exhausted = true;
        if (!listener.pause(pause)) return;
        pause = std::min(pause * 2, PortForwarder::longestPause);
        continue;
      }
      if (!listener.isStopped()) {
        Log::usbmux().error("Forwarder stopped accepting: {}", std::strerror(error));
        listener.stop();
      }
      return;
    }
    if (exhausted) Log::usbmux().info("Forwarder accepting again");
    exhausted = false;
    pause = PortForwarder::firstPause;
    // The relays write with MSG_NOSIGNAL, standing in for SO_NOSIGPIPE.
    auto stream = connector();
    if (!stream) {
      Log::usbmux().error("Tunnel open failed: {}", stream.error().description());
      ::close(accepted);
      continue;
    }
    Relay::start(accepted, stream.value());
  }
}

}  // namespace

std::shared_ptr<PortForwarder> PortForwarder::create(Connector connector) {
  return std::shared_ptr<PortForwarder>(new PortForwarder(std::move(connector)));
}

PortForwarder::~PortForwarder() { stop(); }

UsbmuxResult<std::uint16_t> PortForwarder::start() {
  std::lock_guard guard(lock_);
  if (listener_) return port_;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return UsbmuxError::socket(errno);
  auto listener = std::make_shared<Listener>(fd);
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    return UsbmuxError::socket(errno);
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof(bound);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
    return UsbmuxError::socket(errno);
  }

  // The thread holds the forwarder weakly and copies what it needs, so that the forwarder
  // can go away (and stop the listener) while the loop runs.
  const bool started = startNamedThread(acceptThreadName, [weak = weak_from_this(), listener] {
    Connector connector;
    if (auto forwarder = weak.lock()) {
      connector = forwarder->connector_;
    } else {
      return;
    }
    acceptLoop(*listener, connector);
  });
  if (!started) return UsbmuxError::socket(EAGAIN);

  listener_ = std::move(listener);
  port_ = ntohs(bound.sin_port);
  Log::usbmux().info("Forwarder listening on 127.0.0.1:{}", port_);
  return port_;
}

void PortForwarder::stop() {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard guard(lock_);
    listener = std::move(listener_);
    listener_.reset();
  }
  if (listener) listener->stop();
}

std::uint16_t PortForwarder::port() const {
  std::lock_guard guard(lock_);
  return port_;
}

}  // namespace vantel
