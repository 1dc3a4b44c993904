#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/manual_loop.hpp"
#include "core/runtime/observable.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {
namespace {

TEST(Observable, NewSubscriberGetsCurrentValueOnceThenEveryChangeOnItsExecutor) {
  ManualLoop main, other;
  Observable<int> value(1);
  std::vector<int> seen, seenElsewhere;
  auto subscription = value.subscribe(main, [&](const int& v) { seen.push_back(v); });
  auto elsewhere = value.subscribe(other, [&](const int& v) { seenElsewhere.push_back(v); });
  EXPECT_TRUE(seen.empty());  // asynchronous, even the first delivery
  value.set(2);
  value.set(2);
  value.set(3);
  EXPECT_EQ(value.get(), 3);
  main.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 3}));
  EXPECT_TRUE(seenElsewhere.empty());
  other.runUntilIdle();
  EXPECT_EQ(seenElsewhere, (std::vector<int>{1, 2, 2, 3}));
}

TEST(Observable, DestroyingTheSubscriptionEndsDeliveryEvenOfPostedValues) {
  ManualLoop main;
  Observable<std::string> value("a");
  std::vector<std::string> seen;
  {
    auto subscription = value.subscribe(main, [&](const std::string& v) { seen.push_back(v); });
    main.runUntilIdle();
    value.set("b");  // posted, not yet delivered
    EXPECT_EQ(value.subscriberCount(), 1u);
  }
  EXPECT_EQ(value.subscriberCount(), 0u);
  value.set("c");
  main.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
}

TEST(Observable, SubscriptionMayOutliveTheObservable) {
  ManualLoop main;
  Subscription subscription;
  {
    Observable<int> value(0);
    subscription = value.subscribe(main, [](const int&) {});
  }
  subscription.reset();
  main.runUntilIdle();
  EXPECT_FALSE(subscription.isActive());
}

TEST(Observable, ChangesFromManyThreadsArriveInTheOrderTheyWereMade) {
  ThreadQueue delivery("vtl.test.observe");
  Observable<int> value(0);
  std::vector<int> seen;
  auto subscription = value.subscribe(delivery, [&](const int& v) { seen.push_back(v); });
  std::vector<std::thread> writers;
  std::atomic<int> counter{0};
  std::mutex order;  // makes "the order of change" well defined across writers
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        std::lock_guard lock(order);
        value.set(++counter);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  delivery.flush();
  ASSERT_EQ(seen.size(), 1001u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i));
}

// Writers racing without any order of their own: whatever order the changes took, the last
// value each subscriber receives is the value the observable ends with.
TEST(Observable, RacingWritersLeaveEverySubscriberOnTheFinalValue) {
  constexpr int writerCount = 4, rounds = 2000;
  ThreadQueue delivery("vtl.test.observe");
  Observable<int> value(0);
  std::atomic<int> last{-1};
  auto subscription = value.subscribe(delivery, [&](const int& v) { last = v; });
  std::barrier start(writerCount + 1), done(writerCount + 1);
  std::vector<std::thread> writers;
  for (int t = 1; t <= writerCount; ++t) {
    writers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        start.arrive_and_wait();
        value.set(round * 10 + t);
        done.arrive_and_wait();
      }
    });
  }
  int mismatches = 0;
  for (int round = 0; round < rounds; ++round) {
    start.arrive_and_wait();
    done.arrive_and_wait();
    delivery.flush();
    if (last.load() != value.get()) ++mismatches;
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vantel
