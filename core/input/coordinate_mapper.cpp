#include "core/input/coordinate_mapper.hpp"

#include <algorithm>
#include <cmath>

namespace vantel {
namespace {

bool contains(const CGRect& rect, CGPoint point) {
  return rect.minX() <= point.x && point.x <= rect.maxX() && rect.minY() <= point.y &&
         point.y <= rect.maxY();
}

CGPoint clamped(const CGRect& rect, CGPoint point) {
  return {std::min(std::max(point.x, rect.minX()), rect.maxX()),
          std::min(std::max(point.y, rect.minY()), rect.maxY())};
}

CGPoint normalized(const CGRect& rect, CGPoint point) {
  return {(point.x - rect.minX()) / rect.width(), (point.y - rect.minY()) / rect.height()};
}

// One decimal place, halves away from zero (std::round's rule).
double roundToTenth(double value) { return std::round(value * 10) / 10; }

}  // namespace

CGRect CoordinateMapper::videoRect() const {
  if (!viewSize.hasArea() || !videoSize.hasArea()) return {};
  const double scale =
      std::min(viewSize.height / videoSize.height, viewSize.width / videoSize.width);
  const double w = videoSize.width * scale;
  const double h = videoSize.height * scale;
  return {{(viewSize.width - w) * 0.5, (viewSize.height - h) * 0.5}, {w, h}};
}

std::optional<CGPoint> CoordinateMapper::normalizedPoint(CGPoint fromView) const {
  const CGRect rect = videoRect();
  // A height that underflowed to 0 would divide by zero, so both sides must be positive.
  if (!rect.size.hasArea() || !contains(rect, fromView)) return std::nullopt;
  return normalized(rect, fromView);
}

std::optional<CGPoint> CoordinateMapper::clampedNormalizedPoint(CGPoint fromView) const {
  const CGRect rect = videoRect();
  // Clamping a NaN would pass it through as a position.
  if (!rect.size.hasArea() || !std::isfinite(fromView.x) || !std::isfinite(fromView.y)) {
    return std::nullopt;
  }
  return normalized(rect, clamped(rect, fromView));
}

std::optional<CGPoint> CoordinateMapper::devicePoint(CGPoint fromView) const {
  return toDevice(normalizedPoint(fromView));
}

std::optional<CGPoint> CoordinateMapper::clampedDevicePoint(CGPoint fromView) const {
  return toDevice(clampedNormalizedPoint(fromView));
}

// Until the agent reports the screen size, there is no device point to tap: (0, 0) would be
// a wrong target, not an empty one.
std::optional<CGPoint> CoordinateMapper::toDevice(std::optional<CGPoint> normalized) const {
  if (!normalized || !deviceSize.hasArea()) return std::nullopt;
  return CGPoint{roundToTenth(deviceSize.width * normalized->x),
                 roundToTenth(deviceSize.height * normalized->y)};
}

double CoordinateMapper::viewToDeviceScale() const {
  const CGRect rect = videoRect();
  if (!rect.size.hasArea() || !deviceSize.hasArea()) return 0;
  return deviceSize.width / rect.width();
}

}  // namespace vantel
