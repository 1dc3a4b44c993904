#pragma once
// Clocks: a monotonic one for delays and deadlines, a wall clock for instants the user sees
// (the pairing window). Both are injected so that tests run on virtual time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace vantel {

using Instant = std::chrono::steady_clock::time_point;
using WallInstant = std::chrono::system_clock::time_point;
using Nanoseconds = std::chrono::nanoseconds;

// Seconds as the behaviour documents give them (0.03, 2.5, 120) to the clock's tick,
// rounded to the nearest nanosecond; negative values and NaN give zero. Anything longer than
// about 95 years (infinity included) is held there, so that adding it to a clock reading
// cannot overflow.
inline Nanoseconds toDuration(double seconds) {
  constexpr double longest = 3e9;
  if (std::isnan(seconds) || seconds <= 0) return Nanoseconds::zero();
  return Nanoseconds(static_cast<Nanoseconds::rep>(std::llround(std::min(seconds, longest) * 1e9)));
}

inline double toSeconds(Nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual Instant now() const = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallInstant now() const = 0;
};

class SystemMonotonicClock final : public MonotonicClock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  static SystemMonotonicClock& shared() {
    static SystemMonotonicClock clock;
    return clock;
  }
};

class SystemWallClock final : public WallClock {
 public:
  WallInstant now() const override { return std::chrono::system_clock::now(); }
  static SystemWallClock& shared() {
    static SystemWallClock clock;
    return clock;
  }
};

// A wall clock that moves only when told to.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(WallInstant start = WallInstant(std::chrono::seconds(1'800'000'000)))
      : now_(start) {}
  WallInstant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(WallInstant instant) {
    std::lock_guard lock(mutex_);
    now_ = instant;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<WallInstant::duration>(toDuration(seconds));
  }

 private:
  mutable std::mutex mutex_;
  WallInstant now_;
};

}  // namespace vantel
