#pragma once
// Listens on a system-chosen port of 127.0.0.1 and relays each accepted connection to a
// fresh stream from `connector` (a usbmux tunnel in the app). One accept thread per listening
// socket ("vtl.forwarder.accept") calls the connector; relays outlive `stop`. Running out of
// descriptors or memory pauses accepting, never ends it: the port stays the same.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/usbmux/usbmux_error.hpp"

namespace vantel {

class PortForwarder : public std::enable_shared_from_this<PortForwarder> {
 public:
  // Opens one stream to the device; called on the accept thread.
  using Connector = std::function<UsbmuxResult<int>()>;

  static constexpr const char* acceptThreadName = "vtl.forwarder.accept";
  static constexpr int backlog = 16;
  // Out of descriptors or memory, accepting pauses this long, doubling up to the longest.
  static constexpr std::chrono::milliseconds firstPause{5};
  static constexpr std::chrono::milliseconds longestPause{500};

  // Nothing is opened until `start`.
  static std::shared_ptr<PortForwarder> create(Connector connector);
  ~PortForwarder();
  PortForwarder(const PortForwarder&) = delete;
  PortForwarder& operator=(const PortForwarder&) = delete;

  // The local port; while listening, a second call returns the same one. Fails with `socket`.
  UsbmuxResult<std::uint16_t> start();
  // Stops accepting; connections already relayed go on until their ends close.
  void stop();
  // The port of the last start, 0 before any.
  std::uint16_t port() const;

  class Listener;

 private:
  explicit PortForwarder(Connector connector) : connector_(std::move(connector)) {}

  const Connector connector_;
  mutable std::mutex lock_;
  // Shared with the accept thread, which may still be inside `accept` when we stop: the
  // descriptor is closed when both have let go, so its number cannot be reused under it.
  std::shared_ptr<Listener> listener_;
  std::uint16_t port_ = 0;
};

}  // namespace vantel
