#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/input/coordinate_mapper.hpp"

namespace vantel {
namespace {

using Point = std::optional<CGPoint>;

// View 500 × 1000 showing a square video: the video is (0, 250, 500, 500).
const CoordinateMapper square{{500, 1000}, {1000, 1000}, {400, 400}};

TEST(CoordinateMapper, FitsTheVideoCentredKeepingItsAspect) {
  EXPECT_EQ(square.videoRect(), (CGRect{{0, 250}, {500, 500}}));
  EXPECT_EQ((CoordinateMapper{{1000, 500}, {1000, 2000}, {}}.videoRect()), (CGRect{{375, 0}, {250, 500}}));
  EXPECT_DOUBLE_EQ(square.viewToDeviceScale(), 0.8);
}

TEST(CoordinateMapper, MapsPointsInsideAndClampsOrRefusesPointsOutside) {
  struct Case {
    CGPoint view;
    Point normalized, device, clampedNormalized, clampedDevice;
  };
  const Case cases[] = {
      {{250, 500}, CGPoint{0.5, 0.5}, CGPoint{200, 200}, CGPoint{0.5, 0.5}, CGPoint{200, 200}},
      {{0, 250}, CGPoint{0, 0}, CGPoint{0, 0}, CGPoint{0, 0}, CGPoint{0, 0}},  // edges are inside
      {{500, 750}, CGPoint{1, 1}, CGPoint{400, 400}, CGPoint{1, 1}, CGPoint{400, 400}},
      {{100, 100}, std::nullopt, std::nullopt, CGPoint{0.2, 0}, CGPoint{80, 0}},
      {{600, 900}, std::nullopt, std::nullopt, CGPoint{1, 1}, CGPoint{400, 400}},
      {{250, 749.9}, CGPoint{0.5, 0.9998}, CGPoint{200, 399.9}, CGPoint{0.5, 0.9998}, CGPoint{200, 399.9}},
      {{std::nan(""), 500}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view.x << ", " << c.view.y);
    const auto near = [](Point actual, Point expected) {
      ASSERT_EQ(actual.has_value(), expected.has_value());
      if (!expected) return;
      EXPECT_NEAR(actual->x, expected->x, 1e-12);
      EXPECT_NEAR(actual->y, expected->y, 1e-12);
    };
    near(square.normalizedPoint(c.view), c.normalized);
    near(square.devicePoint(c.view), c.device);
    near(square.clampedNormalizedPoint(c.view), c.clampedNormalized);
    near(square.clampedDevicePoint(c.view), c.clampedDevice);
  }
}

TEST(CoordinateMapper, RoundsDevicePointsToOneDecimalHalfAwayFromZero) {
  // A view the size of the video: normalized points are the view point / 100.
  const auto at = [](CGSize device, CGPoint normalized) {
    const CoordinateMapper mapper{{100, 100}, {100, 100}, device};
    return mapper.devicePoint({normalized.x * 100, normalized.y * 100});
  };
  EXPECT_EQ(at({393, 852}, {0.3, 0.7}), (CGPoint{117.9, 596.4}));
  EXPECT_EQ(at({1, 1}, {0.25, 0.75}), (CGPoint{0.3, 0.8}));  // 2.5 and 7.5 tenths go up
}

TEST(CoordinateMapper, UnusableSizesGiveTheEmptyResults) {
  const double inf = std::numeric_limits<double>::infinity();
  const CGSize sizes[] = {{0, 0}, {1000, 0}, {-1000, 1000}, {std::nan(""), 1000}, {inf, 1000}};
  for (const CGSize& bad : sizes) {
    SCOPED_TRACE(testing::Message() << bad.width << " x " << bad.height);
    for (const CoordinateMapper& mapper : {CoordinateMapper{{500, 1000}, bad, {400, 400}},
                                           CoordinateMapper{bad, {1000, 1000}, {400, 400}}}) {
      EXPECT_EQ(mapper.videoRect(), CGRect{});
      EXPECT_EQ(mapper.normalizedPoint({250, 500}), std::nullopt);
      EXPECT_EQ(mapper.clampedNormalizedPoint({250, 500}), std::nullopt);
      EXPECT_EQ(mapper.devicePoint({250, 500}), std::nullopt);
      EXPECT_EQ(mapper.clampedDevicePoint({250, 500}), std::nullopt);
      EXPECT_EQ(mapper.viewToDeviceScale(), 0);
    }
    // Without the iPhone's screen size there is nothing to tap, but the video still maps.
    const CoordinateMapper noDevice{{500, 1000}, {1000, 1000}, bad};
    EXPECT_EQ(noDevice.normalizedPoint({250, 500}), (CGPoint{0.5, 0.5}));
    EXPECT_EQ(noDevice.devicePoint({250, 500}), std::nullopt);
    EXPECT_EQ(noDevice.clampedDevicePoint({250, 500}), std::nullopt);
    EXPECT_EQ(noDevice.viewToDeviceScale(), 0);
  }
}

}  // namespace
}  // namespace vantel
