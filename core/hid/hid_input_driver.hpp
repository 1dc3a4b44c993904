#pragma once
// Turns pointer, key, scroll and button requests into paced report sequences. Every request
// becomes work on the driver's own serial queue, so requests from any thread are produced in
// submission order and one request's pauses delay the ones after it. The sink receives each
// report on that queue. Requests wait in the driver's own list and one queue job runs all
// that have gathered, so a burst costs one wake-up of the queue rather than one each.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/hid/consumer_usage.hpp"
#include "core/hid/hid_report.hpp"
#include "core/hid/key_stroke.hpp"
#include "core/hid/keyboard_state.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {

class HIDInputDriver {
 public:
  using Sink = std::function<void(const HIDReport&)>;
  using Sleep = std::function<void(double seconds)>;

  // Blocks the calling thread (the driver's queue) for that long.
  static void blockingSleep(double seconds);

  HIDInputDriver(std::string label, Sink sink, Sleep sleep = blockingSleep);
  HIDInputDriver(const HIDInputDriver&) = delete;
  HIDInputDriver& operator=(const HIDInputDriver&) = delete;

  // Base pause between the phases of a press, a release or a key tap.
  double step() const { return step_.load(); }
  void setStep(double seconds) { step_.store(seconds); }
  // How long a consumer key is held.
  double consumerHold() const { return consumerHold_.load(); }
  void setConsumerHold(double seconds) { consumerHold_.store(seconds); }

  // Positions are normalized panel coordinates. A position travels as an absolute-pointer
  // report carrying the current button; the button itself changes through the mouse report.
  void hover(double x, double y);
  void touchMove(double x, double y);
  void touchDown(double x, double y);
  void touchUp(double x, double y);
  void tap(double x, double y, double hold);
  void scroll(std::int64_t vertical, std::int64_t horizontal);

  void key(std::uint8_t usage, bool down);
  // Press, pause, release; nothing at all when the key is already down or `usage` is 0.
  void keyTap(std::uint8_t usage);
  // Lock keys (Caps Lock) are tapped; the lock state itself lives on the phone.
  void toggleKey(std::uint8_t usage) { keyTap(usage); }
  void consumer(ConsumerUsage usage);

  // Types text as strokes, in order: whatever keys are held go up first, the modifiers become
  // the stroke's own, then its key goes down for `step` and up, paced like keyTap. `stop` is
  // read before each stroke; once it is set the rest are skipped. At the end nothing is left
  // down, and `done` is called on the queue with the number of strokes typed. Requests made
  // meanwhile wait for the end, so a key pressed on the desktop never lands inside the text.
  void type(std::vector<KeyStroke> strokes, std::shared_ptr<const std::atomic<bool>> stop,
            std::function<void(std::size_t typed)> done);

  // Lets go of every key and the button, so that nothing stays pressed on the phone.
  void releaseAll();

  // Blocks until everything submitted before has been produced, pauses included.
  void flush() { queue_.flush(); }

  const Executor& queue() const { return queue_; }

 private:
  void submit(Executor::Job job);
  void runPending();
  void pointer(double x, double y) { sink_(HIDReport::pointer(x, y, buttons_)); }
  void press(double x, double y);
  void release(double x, double y);
  void setButtons(std::uint8_t buttons);

  Sink sink_;
  Sleep sleep_;
  std::atomic<double> step_{0.03};
  std::atomic<double> consumerHold_{0.08};
  // Touched only on the queue: what the phone was last told.
  std::uint8_t buttons_ = 0;
  KeyboardState keyboard_;
  std::mutex pendingLock_;
  std::vector<Executor::Job> pending_;  // guarded by pendingLock_
  bool runScheduled_ = false;           // guarded by pendingLock_: a runPending job is queued
  std::vector<Executor::Job> running_;  // the queue's own
  // Last, so it is destroyed first: the work it still runs sees every member above alive.
  ThreadQueue queue_;
};

}  // namespace vantel
