#pragma once
// The main loop as the logic sees it: jobs run on the GUI thread through Qt's event loop.
// Construct it on the GUI thread; jobs may be posted from any thread.

#include <QObject>

#include "core/runtime/executor.hpp"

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
  void arm(Instant deadline, Job job, std::shared_ptr<std::atomic<bool>> cancelled);
  void run(const Job& job, const std::shared_ptr<std::atomic<bool>>& cancelled) const;

  // Jobs are delivered to this object; once it is gone, late jobs are dropped.
  QObject* context_;
};

}  // namespace vantel
