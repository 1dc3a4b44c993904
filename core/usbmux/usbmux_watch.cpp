#include "core/usbmux/usbmux_watch.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

#include "core/usbmux/named_thread.hpp"

namespace vantel {

struct UsbmuxWatch::State {
  std::mutex mutex;
  int fd = -1;  // -1 once the thread closed it
  bool stopped = false;
  std::function<void()> onClosed;
};

std::shared_ptr<UsbmuxWatch> UsbmuxWatch::start(int fd, std::function<void()> onClosed) {
  auto state = std::make_shared<State>();
  state->fd = fd;
  state->onClosed = std::move(onClosed);
  const bool started = startNamedThread("vtl.usbmux.watch", [state] {
    std::array<char, 4096> buffer{};
    for (;;) {
      const auto got = ::read(state->fd, buffer.data(), buffer.size());
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    std::lock_guard lock(state->mutex);
    ::close(std::exchange(state->fd, -1));
    if (!state->stopped && state->onClosed) state->onClosed();
    state->onClosed = nullptr;
  });
  if (!started) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<UsbmuxWatch>(new UsbmuxWatch(std::move(state)));
}

void UsbmuxWatch::stop() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->stopped = true;
  // Wakes the thread's read; the thread closes the descriptor itself.
  if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
}

}  // namespace vantel
