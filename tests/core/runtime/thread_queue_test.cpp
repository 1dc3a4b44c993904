#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/runtime/app_identity.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {
namespace {

TEST(ThreadQueue, KeepsEachThreadsSubmissionOrderAndRunsOneJobAtATime) {
  ThreadQueue queue(AppIdentity::queueLabel("hid"));
  constexpr int threads = 8, perThread = 500;
  std::vector<std::vector<int>> seen(threads);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        queue.post([&, t, i] {
          if (running.fetch_add(1) != 0) overlapped = true;
          seen[t].push_back(i);  // only the queue's thread touches `seen`
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  queue.flush();
  EXPECT_FALSE(overlapped);
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(perThread));
    for (int i = 0; i < perThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(ThreadQueue, FlushWaitsForEarlierWorkOnly) {
  ThreadQueue queue("vtl.test");
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) queue.post([&] { done++; });
  queue.flush();
  EXPECT_EQ(done.load(), 100);
}

TEST(ThreadQueue, RunsOnANamedThreadThatKnowsItIsCurrent) {
  ThreadQueue queue("vtl.capture.session");
  std::promise<std::pair<std::string, bool>> result;
  queue.post([&] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    result.set_value({name, queue.isCurrent()});
  });
  auto [name, current] = result.get_future().get();
  EXPECT_EQ(name, "vtl.capture.ses");  // Linux keeps 15 characters
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(queue.label(), "vtl.capture.session");
}

TEST(ThreadQueue, DelayedWorkRunsLaterAndCanBeCancelled) {
  ThreadQueue queue("vtl.test");
  std::atomic<int> order{0};
  std::atomic<int> early{-1}, late{-1}, cancelled{-1};
  const auto start = queue.now();
  std::promise<double> lateAt;
  queue.postAfter(0.05, [&] {
    late = order++;
    lateAt.set_value(toSeconds(queue.now() - start));
  });
  auto timer = queue.postAfter(0.01, [&] { cancelled = order++; });
  timer.cancel();
  queue.post([&] { early = order++; });
  EXPECT_GE(lateAt.get_future().get(), 0.05);
  queue.flush();
  EXPECT_EQ(early.load(), 0);
  EXPECT_EQ(late.load(), 1);
  EXPECT_EQ(cancelled.load(), -1);
}

TEST(ThreadQueue, DestructionRunsDueWorkAndDropsDelayedWork) {
  std::atomic<int> ran{0};
  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> watch = dropped;
  {
    ThreadQueue queue("vtl.test");
    for (int i = 0; i < 10; ++i) queue.post([&] { ran++; });
    queue.postAfter(3600, [&, dropped] { ran += 1000; });
    dropped.reset();
  }
  EXPECT_EQ(ran.load(), 10);
  EXPECT_TRUE(watch.expired());  // the dropped job's captures were released
}

// A job that posts itself again, forever: the queue's destruction must still end, and its
// jobs' calls into the queue must not race with the queue being torn down.
struct Repost {
  Executor* queue;
  void operator()() const { queue->postAfter(0, *this); }
};

TEST(ThreadQueue, DestructionEndsWhileItsOwnJobsKeepPostingToIt) {
  for (int i = 0; i < 200; ++i) {
    ThreadQueue queue("vtl.test");
    queue.post(Repost{&queue});
  }
  SUCCEED();
}

TEST(ThreadPool, RunsIndependentJobsConcurrently) {
  ThreadPool pool("vtl.pool", 4);
  std::mutex mutex;
  std::condition_variable allThere;
  int arrived = 0;
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    pool.post([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      allThere.notify_all();
      // Four jobs can only all arrive here if four threads run them at once.
      allThere.wait(lock, [&] { return arrived == 4; });
      finished++;
    });
  }
  std::unique_lock lock(mutex);
  allThere.wait(lock, [&] { return arrived == 4; });
  lock.unlock();
  while (finished.load() < 4) std::this_thread::yield();
  SUCCEED();
}

}  // namespace
}  // namespace vantel
