/*
 * Checks TextBatcher against a ManualLoop clock. Appended text is gathered and handed to the
 * callback once, 0.04 s after the last append. Appends go through the loop, so they may come from
 * any thread while delivery runs where the loop runs. The fixture records each delivery with the
 * loop time it arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/input/text_batcher.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

class TextBatcherTest : public testing::Test {
 protected:
  double elapsed() const { return toSeconds(loop.now() - start); }

  ManualLoop loop;
  // Declared after loop so it reads a constructed clock; batcher, declared last, can use both.
  const Instant start = loop.now();
  std::vector<std::pair<std::string, double>> delivered;
  std::shared_ptr<TextBatcher> batcher =
      TextBatcher::create(0.04, loop, [this](std::string text) { delivered.emplace_back(std::move(text), elapsed()); });
};

TEST_F(TextBatcherTest, DeliversABurstOnceAfterItsLastKey) {
  batcher->append("h");
  loop.advance(0.02);
  batcher->append("i");
  // The quiet period restarts at each append: from the "i" at 0.02 it ends at 0.06, so 0.0399 more
  // is just short.
  loop.advance(0.0399);
  EXPECT_TRUE(delivered.empty());
  loop.advance(0.0001);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "hi");
  EXPECT_DOUBLE_EQ(delivered[0].second, 0.06);
  loop.advance(1);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(TextBatcherTest, QuietGapsSplitBurstsAndEmptyTextIsNeverDelivered) {
  batcher->append("ab");
  loop.advance(0.04);
  // An empty append after the delivery yields no delivery of its own during the next 0.5 s.
  batcher->append("");
  loop.advance(0.5);
  batcher->append("c");
  batcher->append("\xC3\xA9");
  loop.advance(0.04);
  const std::vector<std::pair<std::string, double>> expected{{"ab", 0.04}, {"c\xC3\xA9", 0.58}};
  ASSERT_EQ(delivered.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(delivered[i].first, expected[i].first);
    EXPECT_NEAR(delivered[i].second, expected[i].second, 1e-9);
  }
}

TEST_F(TextBatcherTest, ABatcherGoneBeforeItsDeliveryDeliversNothing) {
  batcher->append("a");
  // Running until idle lets the first append reach the batcher before the second is posted.
  loop.runUntilIdle();
  batcher->append("b");  // its append job is still queued
  batcher.reset();
  loop.advance(1);
  EXPECT_TRUE(delivered.empty());
  // No jobs remain on the loop once the batcher is released and time moves on.
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(TextBatcherTest, TakesAppendsFromOtherThreadsAndDeliversOnItsQueue) {
  std::thread::id flushThread;
  std::string text;
  auto shared = TextBatcher::create(0.04, loop, [&](std::string part) {
    flushThread = std::this_thread::get_id();
    text += part;
  });
  std::vector<std::thread> typists;
  for (char letter : std::string("abcd")) {
    typists.emplace_back([&shared, letter] {
      for (int i = 0; i < 100; ++i) shared->append(std::string(1, letter));
    });
  }
  for (auto& typist : typists) typist.join();
  loop.advance(0.04);
  // Delivery runs on the thread that advances the loop, not on any typist thread.
  EXPECT_EQ(flushThread, std::this_thread::get_id());
  ASSERT_EQ(text.size(), 400u);
  for (char letter : std::string("abcd")) EXPECT_EQ(std::count(text.begin(), text.end(), letter), 100);
}

}  // namespace
}  // namespace vantel
