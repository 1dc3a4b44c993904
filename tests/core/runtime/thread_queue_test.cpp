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
  EXPECT_EQ(name, "capture.session");  // Linux keeps 15 characters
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

TEST(ThreadQueue, ThreadNamesKeepTheDistinctEndOfTheLabel) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {AppIdentity::queueLabel("hid"), "Vantel.hid"},
      {AppIdentity::queueLabel("bluetooth"), "bluetooth"},
      {"vtl.capture.frames", "capture.frames"},
      {"vtl.wda.http", "vtl.wda.http"},
      {"averyveryverylongsinglelabel", "averyveryverylo"},
      {"vtl.averyveryverylongpart", "averyveryverylo"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(ThreadPool::threadName(label), name) << label;
}

// An object that owns its queue, released by the last job that holds it.
struct OwnsItsQueue {
  std::unique_ptr<ThreadQueue> queue = std::make_unique<ThreadQueue>("vtl.test.self");
  std::promise<void>* destroyed;
  ~OwnsItsQueue() {
    queue.reset();
    destroyed->set_value();
  }
};

TEST(ThreadQueue, AJobMayDestroyItsOwnQueue) {
  for (int i = 0; i < 50; ++i) {
    std::promise<void> destroyed;
    auto owner = std::make_shared<OwnsItsQueue>();
    owner->destroyed = &destroyed;
    auto later = std::make_shared<int>(0);
    std::weak_ptr<int> laterAlive = later;
    std::promise<void> release;
    auto released = release.get_future().share();
    ThreadQueue& queue = *owner->queue;
    queue.post([owner = std::move(owner), released]() mutable {
      released.wait();
      owner.reset();  // the queue is destroyed on its own thread
    });
    queue.post([later = std::move(later)] { ADD_FAILURE() << "ran after its queue was destroyed"; });
    release.set_value();
    destroyed.get_future().get();
    EXPECT_TRUE(laterAlive.expired());  // queued jobs are dropped with their captures
  }
}

TEST(ThreadQueueDeathTest, FlushOnItsOwnQueueStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThreadQueue queue("vtl.test");
        queue.post([&] { queue.flush(); });
        queue.flush();
      },
      "flush called on its own queue vtl.test");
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
