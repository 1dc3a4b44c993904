#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

TEST(ManualLoop, RunsPostedJobsInOrderOnlyWhenAsked) {
  ManualLoop loop;
  std::vector<int> order;
  loop.post([&] { order.push_back(1); });
  loop.post([&] {
    order.push_back(2);
    loop.post([&] { order.push_back(4); });  // posted while running: same idle pass
  });
  loop.post([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(loop.runUntilIdle(), 4u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ManualLoop, DelayedJobsRunAtTheirExactInstant) {
  ManualLoop loop;
  const Instant start = loop.now();
  std::vector<std::pair<std::string, double>> ran;
  auto record = [&](std::string name) {
    return [&, name] { ran.emplace_back(name, toSeconds(loop.now() - start)); };
  };
  loop.postAfter(1.0, record("b"));
  loop.postAfter(0.5, record("a"));
  loop.postAfter(1.0, record("c"));  // equal deadlines keep submission order
  loop.postAfter(120.0, record("window"));

  loop.advance(0.999);
  EXPECT_EQ(ran.size(), 1u);
  loop.advance(0.001);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0], std::make_pair(std::string("a"), 0.5));
  EXPECT_EQ(ran[1], std::make_pair(std::string("b"), 1.0));
  EXPECT_EQ(ran[2], std::make_pair(std::string("c"), 1.0));

  loop.advance(118.999999);
  EXPECT_EQ(ran.size(), 3u);
  loop.advance(0.000001);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_DOUBLE_EQ(ran[3].second, 120.0);
}

TEST(ManualLoop, JobsPostedByDelayedJobsCountFromTheirDeadline) {
  ManualLoop loop;
  const Instant start = loop.now();
  double second = -1;
  loop.postAfter(1, [&] { loop.postAfter(2, [&] { second = toSeconds(loop.now() - start); }); });
  loop.advance(10);
  EXPECT_DOUBLE_EQ(second, 3.0);
  EXPECT_DOUBLE_EQ(toSeconds(loop.now() - start), 10.0);
}

TEST(ManualLoop, CancelledJobsNeverRun) {
  ManualLoop loop;
  bool ran = false;
  auto timer = loop.postAfter(1, [&] { ran = true; });
  timer.cancel();
  timer.cancel();
  loop.advance(5);
  EXPECT_FALSE(ran);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(ManualLoop, AdvanceClockMovesTimeWithoutRunning) {
  ManualLoop loop;
  bool ran = false;
  loop.postAfter(1, [&] { ran = true; });
  loop.advanceClock(2);
  EXPECT_FALSE(ran);
  EXPECT_EQ(loop.secondsToNextJob(), 0.0);
  loop.runUntilIdle();
  EXPECT_TRUE(ran);
  EXPECT_EQ(loop.secondsToNextJob(), std::nullopt);
}

TEST(ManualLoop, KnowsWhenItIsCurrent) {
  ManualLoop loop, other;
  EXPECT_FALSE(loop.isCurrent());
  bool inside = false, otherInside = true;
  loop.post([&] {
    inside = loop.isCurrent();
    otherInside = other.isCurrent();
  });
  loop.runUntilIdle();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(otherInside);
}

// A job whose captures post again as they die, `depth` times over.
struct PostsWhenDropped {
  PostsWhenDropped(ManualLoop* l, int d, std::shared_ptr<int> w) : loop(l), depth(d), witness(std::move(w)) {}
  ~PostsWhenDropped() {
    if (depth > 0) loop->post([next = std::make_shared<PostsWhenDropped>(loop, depth - 1, witness)] {});
  }
  ManualLoop* loop;
  int depth;
  std::shared_ptr<int> witness;
};

TEST(ManualLoop, DestructionDropsJobsThatPostAgainAsTheyDie) {
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> watch = witness;
  {
    ManualLoop loop;
    loop.postAfter(1, [link = std::make_shared<PostsWhenDropped>(&loop, 3, witness)] {});
    witness.reset();
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Clock, SecondsConvertToTicksExactly) {
  EXPECT_EQ(toDuration(0.03), std::chrono::milliseconds(30));
  EXPECT_EQ(toDuration(120), std::chrono::seconds(120));
  EXPECT_EQ(toDuration(-1), Nanoseconds::zero());
  EXPECT_EQ(toDuration(std::nan("")), Nanoseconds::zero());
  // Too long for the clock's ticks: as long as the clock can still add, never negative.
  for (double forever : {1e12, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_GT(toDuration(forever), std::chrono::hours(24 * 365 * 50)) << forever;
  }
}

TEST(ManualLoop, AnAbsurdlyLongDelayDoesNotComeDueAtOnce) {
  ManualLoop loop;
  bool ran = false;
  loop.postAfter(1e12, [&] { ran = true; });
  loop.advance(3600);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vantel
