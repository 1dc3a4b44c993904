#pragma once
// Gathers typed text for the WebDriverAgent channel and delivers it as one string once the
// keys have been quiet for `interval` seconds: every append restarts the wait.
// append() may be called from any thread; the buffer and `flush` live on `queue` only.
// The executor must outlive the batcher; jobs left behind by a destroyed batcher do nothing.

#include <functional>
#include <memory>
#include <string>

#include "core/runtime/executor.hpp"

namespace vantel {

class TextBatcher : public std::enable_shared_from_this<TextBatcher> {
 public:
  using Flush = std::function<void(std::string)>;

  static std::shared_ptr<TextBatcher> create(double interval, Executor& queue, Flush flush);
  ~TextBatcher();

  TextBatcher(const TextBatcher&) = delete;
  TextBatcher& operator=(const TextBatcher&) = delete;

  void append(std::string text);

  double interval() const { return interval_; }

 private:
  TextBatcher(double interval, Executor& queue, Flush flush);

  void appendOnQueue(std::string text);
  void deliver();

  const double interval_;
  Executor& queue_;
  const Flush flush_;
  std::string buffer_;   // on queue_
  TimerHandle pending_;  // on queue_
};

}  // namespace vantel
