#include "core/hid/hid_report_queue.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/hid/hid_test_support.hpp"

namespace vantel {
namespace {

const std::uint8_t keyA[] = {0x04}, keyB[] = {0x05}, keyC[] = {0x06};
const HIDReport A = HIDReport::keyboard(0, keyA);
const HIDReport K1 = HIDReport::keyboard(0, keyB);
const HIDReport K2 = HIDReport::keyboard(0, keyC);
const HIDReport K3 = HIDReport::consumer(ConsumerUsage::home);
const HIDReport M = HIDReport::mouse(1, 0, 0, 0, 0);
const HIDReport P1 = HIDReport::pointer(0.1, 0.1, 0);
const HIDReport P2 = HIDReport::pointer(0.2, 0.2, 0);
const HIDReport P3 = HIDReport::pointer(0.3, 0.3, 1);

std::vector<HIDReport> contents(const HIDReportQueue& queue) { return {queue.items().begin(), queue.items().end()}; }

TEST(HIDReportQueue, PushMergesPositionsAndDropsThemFirst) {
  struct Case {
    const char* what;
    std::int64_t capacity;
    std::vector<HIDReport> before;
    HIDReport pushed;
    std::vector<HIDReport> after;
  };
  const Case cases[] = {
      {"appends with room", 3, {A}, M, {A, M}},
      {"a position replaces the newest position", 3, {A, P1}, P2, {A, P2}},
      {"merging needs no room", 2, {A, P1}, P3, {A, P3}},
      {"only the newest item merges", 4, {P1, A}, P2, {P1, A, P2}},
      {"a key never merges", 3, {A}, K1, {A, K1}},
      {"full: the oldest position goes, not the newest item", 3, {A, P1, M}, P2, {A, M, P2}},
      {"full of keys: the oldest of any kind goes", 2, {K1, K2}, K3, {K2, K3}},
      {"full: a position is dropped for a position", 2, {P1, M}, P2, {M, P2}},
      {"capacity one", 1, {M}, A, {A}},
  };
  for (const auto& c : cases) {
    HIDReportQueue queue(c.capacity);
    for (const auto& r : c.before) queue.push(r);
    ASSERT_EQ(contents(queue), c.before) << c.what;
    queue.push(c.pushed);
    EXPECT_EQ(contents(queue), c.after) << c.what;
  }
}

TEST(HIDReportQueue, PopsOldestFirstAndEmpties) {
  HIDReportQueue queue(256);
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_FALSE(queue.first());
  EXPECT_FALSE(queue.popFirst());
  queue.push(A);
  queue.push(M);
  queue.push(P1);
  EXPECT_EQ(queue.count(), 3);
  EXPECT_EQ(queue.first(), A);
  EXPECT_EQ(queue.popFirst(), A);
  EXPECT_EQ(queue.popFirst(), M);
  EXPECT_EQ(queue.count(), 1);
  queue.removeAll();
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_EQ(queue.capacity(), 256);
}

TEST(HIDReportQueue, ALoweredCapacityTrimsAtTheNextPush) {
  HIDReportQueue queue(8);
  for (const auto& r : {K1, P1, K2, M, K3}) queue.push(r);
  queue.setCapacity(2);
  queue.push(A);
  EXPECT_EQ(contents(queue), (std::vector{K3, A}));
}

TEST(HIDReportQueueDeathTest, PushWithCapacityBelowOneStopsTheProgram) {
  for (std::int64_t capacity : {0, -1}) {
    HIDReportQueue queue(capacity);
    EXPECT_DEATH(queue.push(A), "capacity -?[01] is below 1");
  }
}

}  // namespace
}  // namespace vantel
