#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/input/gesture_classifier.hpp"

namespace vantel {
namespace {

TEST(GestureClassifier, ClassifiesPressesByDistanceAndTime) {
  struct Case {
    const char* name;
    CGPoint up;
    double upTime;
    std::optional<double> firstMove;
    Gesture expected;
  };
  const CGPoint down{100, 100};
  const Case cases[] = {
      {"short unmoved press", {103, 104}, 0.2, std::nullopt, Gesture::tap(down)},
      {"held just under the threshold", {100, 100}, 0.499, std::nullopt, Gesture::tap(down)},
      {"held exactly the threshold", {100, 100}, 0.5, std::nullopt, Gesture::longPress(down, 0.5)},
      {"held too long", {101, 101}, 12, std::nullopt, Gesture::longPress(down, 10)},
      {"moved exactly the threshold", {106, 100}, 0.2, std::nullopt, Gesture::drag(down, {106, 100}, 0.05)},
      {"moved at once", {130, 100}, 0.2, 0.01, Gesture::drag(down, {130, 100}, 0.05)},
      {"moved after a while", {130, 100}, 1.5, 0.3, Gesture::drag(down, {130, 100}, 0.3)},
      {"moved after a long hold", {130, 100}, 4, 3, Gesture::drag(down, {130, 100}, 2)},
      {"broken move time", {130, 100}, 4, std::nan(""), Gesture::drag(down, {130, 100}, 0.05)},
  };
  const GestureClassifier classifier;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gesture gesture = classifier.classify(down, 0, c.up, c.upTime, c.firstMove);
    EXPECT_EQ(gesture, c.expected);
    EXPECT_EQ(gesture.firstPoint(), down);  // taps and holds act where the press began
  }
}

TEST(GestureClassifier, MoveThresholdIncludesItsBoundary) {
  const GestureClassifier classifier;
  EXPECT_FALSE(classifier.exceedsThreshold({0, 0}, {3, 5}));  // 5.83
  EXPECT_TRUE(classifier.exceedsThreshold({0, 0}, {0, -6}));
  EXPECT_TRUE(classifier.exceedsThreshold({10, 10}, {14, 14.48}));
}

}  // namespace
}  // namespace vantel
