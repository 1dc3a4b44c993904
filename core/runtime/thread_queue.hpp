#pragma once
// Executors backed by named threads.
//   ThreadQueue: one thread, jobs run one at a time in submission order (a serial queue).
//   ThreadPool:  several threads for independent blocking work; no order between jobs.
// Destruction first destroys the tasks waiting to come back here (task.hpp), then runs the jobs
// already due, drops the delayed ones and joins the threads;
// jobs posted afterwards are dropped. A job may destroy its own executor (by dropping the last
// reference to the object that owns it): the jobs still queued are then dropped, and its
// thread ends by itself once that job returns.
// A thread's name is the label's end that fits Linux's 15 characters: whole dotted parts
// are dropped from the front ("app.vantel.Vantel.hid" runs as "Vantel.hid").

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/executor.hpp"
#include "core/runtime/timed_job_queue.hpp"

namespace vantel {

class ThreadPool : public Executor {
 public:
  ThreadPool(std::string label, std::size_t threadCount);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  Instant now() const override { return std::chrono::steady_clock::now(); }
  bool isCurrent() const override { return current() == this; }
  std::string_view label() const override { return label_; }
  bool isSerial() const override { return threads_.size() == 1; }

  // The name a thread of an executor labelled `label` is given.
  static std::string threadName(std::string_view label);

 protected:
  void schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) override;
  // Runs what is due, drops the rest and joins the threads; idempotent. A subclass calls it
  // first thing in its destructor: jobs still running may call this object's virtual
  // functions, which must not race with the base destructor rewriting the object's type.
  void shutdown();

 private:
  // Shared with the threads, which may outlive this object when a job destroys it.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    TimedJobQueue queue;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<State>& state, const Executor* executor);

  std::string label_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> threads_;
};

class ThreadQueue final : public ThreadPool {
 public:
  explicit ThreadQueue(std::string label) : ThreadPool(std::move(label), 1) {}
  ~ThreadQueue() override { shutdown(); }

  // Blocks until every job posted before the call and due by then has run (later timers are
  // not waited for). Calling it from the queue's own thread would wait forever: that is a
  // programming error and stops the program.
  void flush();
};

}  // namespace vantel
