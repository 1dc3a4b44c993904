#pragma once
// The main loop as the logic sees it: jobs run on the GUI thread through Qt's event loop.
// Construct it on the GUI thread; jobs may be posted from any thread.

#include <QObject>
#include <mutex>

#include "core/runtime/executor.hpp"
#include "core/runtime/timed_job_queue.hpp"

class QTimer;

namespace vantel {

class QtMainExecutor final : public Executor {
 public:
  QtMainExecutor();
  ~QtMainExecutor() override;
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  Instant now() const override { return std::chrono::steady_clock::now(); }
  // Everything on the GUI thread runs on the main loop, QML handlers included.
  bool isCurrent() const override;
  std::string_view label() const override { return "main"; }

 protected:
  void schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) override;

 private:
  void runNext();
  void rearm();

  // Our own queue rather than one Qt event or timer per job: Qt runs posted events before
  // timers that came due meanwhile, which would break deadline order on a busy loop.
  std::mutex mutex_;
  TimedJobQueue queue_;
  bool wakePosted_ = false;
  bool stopping_ = false;
  // Wake-ups are delivered to this object; once it is gone, late ones are dropped.
  QObject* context_;
  QTimer* timer_;
};

}  // namespace vantel
