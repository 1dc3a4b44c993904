#include "core/hid/hid_input_driver.hpp"

#include <thread>

namespace vantel {

void HIDInputDriver::blockingSleep(double seconds) { std::this_thread::sleep_for(toDuration(seconds)); }

HIDInputDriver::HIDInputDriver(std::string label, Sink sink, Sleep sleep)
    : sink_(std::move(sink)), sleep_(std::move(sleep)), queue_(std::move(label)) {}

// The run is posted under the lock: a caller that finds it scheduled and then flushes must
// find it ahead of its flush on the queue, not still on its way from another thread.
void HIDInputDriver::submit(Executor::Job job) {
  std::lock_guard lock(pendingLock_);
  pending_.push_back(std::move(job));
  if (runScheduled_) return;
  runScheduled_ = true;
  queue_.post([this] { runPending(); });
}

// Requests submitted while these run gather for the next job, which is posted behind any
// flush that came in between, so a flush still waits for everything submitted before it.
void HIDInputDriver::runPending() {
  {
    std::lock_guard lock(pendingLock_);
    running_.swap(pending_);
    runScheduled_ = false;
  }
  for (auto& job : running_) job();
  running_.clear();
}

void HIDInputDriver::hover(double x, double y) {
  submit([this, x, y] { pointer(x, y); });
}

void HIDInputDriver::touchMove(double x, double y) { hover(x, y); }

void HIDInputDriver::touchDown(double x, double y) {
  submit([this, x, y] { press(x, y); });
}

void HIDInputDriver::touchUp(double x, double y) {
  submit([this, x, y] { release(x, y); });
}

void HIDInputDriver::tap(double x, double y, double hold) {
  submit([this, x, y] { press(x, y); });
  submit([this, hold] { sleep_(hold); });
  submit([this, x, y] { release(x, y); });
}

// The pointer is put in place first; the phone needs a moment before the button goes down.
void HIDInputDriver::press(double x, double y) {
  pointer(x, y);
  sleep_(2 * step());
  setButtons(1);
}

void HIDInputDriver::release(double x, double y) {
  pointer(x, y);
  sleep_(step());
  setButtons(0);
}

void HIDInputDriver::setButtons(std::uint8_t buttons) {
  buttons_ = buttons;
  sink_(HIDReport::mouse(buttons_, 0, 0, 0, 0));
}

void HIDInputDriver::scroll(std::int64_t vertical, std::int64_t horizontal) {
  if (vertical == 0 && horizontal == 0) return;
  submit([this, vertical, horizontal] { sink_(HIDReport::mouse(buttons_, 0, 0, vertical, horizontal)); });
}

void HIDInputDriver::key(std::uint8_t usage, bool down) {
  submit([this, usage, down] {
    if (keyboard_.set(usage, down)) sink_(keyboard_.report());
  });
}

void HIDInputDriver::keyTap(std::uint8_t usage) {
  submit([this, usage] {
    if (!keyboard_.set(usage, true)) return;
    sink_(keyboard_.report());
    sleep_(step());
    keyboard_.set(usage, false);
    sink_(keyboard_.report());
  });
}

void HIDInputDriver::consumer(ConsumerUsage usage) {
  submit([this, usage] {
    sink_(HIDReport::consumer(usage));
    sleep_(consumerHold());
    sink_(HIDReport::consumer(std::uint16_t{0}));
    sleep_(step());
  });
}

void HIDInputDriver::type(std::vector<KeyStroke> strokes, std::shared_ptr<const std::atomic<bool>> stop,
                          std::function<void(std::size_t typed)> done) {
  submit([this, strokes = std::move(strokes), stop = std::move(stop), done = std::move(done)] {
    std::size_t typed = 0;
    for (const KeyStroke& stroke : strokes) {
      if (stop && stop->load()) break;
      // Keys held from before (the shortcut that started the typing) would change the text.
      if (!keyboard_.keys.empty()) {
        keyboard_.keys.clear();
        sink_(keyboard_.report());
      }
      if (keyboard_.modifiers != stroke.modifiers) {
        keyboard_.modifiers = stroke.modifiers;
        sink_(keyboard_.report());
      }
      if (stroke.usage != 0 && !KeyboardState::modifierBit(stroke.usage)) {
        keyboard_.set(stroke.usage, true);
        sink_(keyboard_.report());
        sleep_(step());
        keyboard_.set(stroke.usage, false);
        sink_(keyboard_.report());
      }
      ++typed;
    }
    if (keyboard_.releaseAll()) sink_(keyboard_.report());
    if (done) done(typed);
  });
}

void HIDInputDriver::releaseAll() {
  submit([this] {
    if (keyboard_.releaseAll()) sink_(keyboard_.report());
    if (buttons_ != 0) setButtons(0);
  });
}

}  // namespace vantel
