#pragma once
// Notices the usbmux daemon going away. A listener's connection stays open while the daemon
// runs; it closes when the daemon stops or dies. Without it a dead daemon shows only as each
// later request failing, while everything that opened earlier still looks fine.

#include <functional>
#include <memory>

namespace vantel {

class UsbmuxWatch {
 public:
  // Takes `fd`, a connection UsbmuxClient::listen() opened, and reads it on a thread of its
  // own (device news are read and dropped). `onClosed` runs once on that thread when the
  // daemon closes the connection, never once stop() has returned. None when no thread could
  // be started (`fd` is then closed).
  static std::shared_ptr<UsbmuxWatch> start(int fd, std::function<void()> onClosed);

  ~UsbmuxWatch() { stop(); }
  UsbmuxWatch(const UsbmuxWatch&) = delete;
  UsbmuxWatch& operator=(const UsbmuxWatch&) = delete;

  // Ends the watch and closes the connection. Waits for an `onClosed` that is running.
  void stop();

 private:
  struct State;
  explicit UsbmuxWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vantel
