#pragma once
// An executor on virtual time for tests. Nothing runs until the test says so:
//   runUntilIdle()  runs every job due now, including the ones they post; no time passes;
//   advance(s)      moves time forward by s, running each job at its own deadline in order;
//   advanceClock(s) moves time without running anything.
// One loop may stand in for several executors so that a cross-queue flow is deterministic.
// Jobs may be posted from any thread; they run on the thread that drives the loop.

#include <mutex>
#include <string>

#include "core/runtime/executor.hpp"
#include "core/runtime/timed_job_queue.hpp"

namespace vantel {

class ManualLoop final : public Executor {
 public:
  explicit ManualLoop(std::string label = "manual");
  ~ManualLoop() override;

  Instant now() const override;
  bool isCurrent() const override;
  std::string_view label() const override { return label_; }

  // Returns the number of jobs run.
  std::size_t runUntilIdle();
  std::size_t advance(double seconds);
  void advanceClock(double seconds);

  std::size_t pendingCount() const;
  // Seconds from now to the next job's deadline (0 when one is due), or none when idle.
  std::optional<double> secondsToNextJob() const;

 protected:
  void schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) override;

 private:
  std::size_t runDue(Instant limit);

  std::string label_;
  mutable std::mutex mutex_;
  TimedJobQueue queue_;
  Instant now_{};
};

}  // namespace vantel
