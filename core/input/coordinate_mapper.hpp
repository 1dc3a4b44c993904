#pragma once
// Maps a point of the screen view to the video (normalized 0...1, for the Bluetooth pointer)
// and to the iPhone's own device points (for WebDriverAgent). The video is drawn aspect-fit
// and centred in the view; the view's y axis grows downward.

#include <optional>

#include "core/geometry/geometry.hpp"

namespace vantel {

struct CoordinateMapper {
  CGSize viewSize;
  CGSize videoSize;   // pixels; only the aspect ratio matters
  CGSize deviceSize;  // device points

  bool operator==(const CoordinateMapper&) const = default;

  // Where the video is drawn, in view points; the zero rectangle without a usable view or
  // video size.
  CGRect videoRect() const;

  // None outside the video rectangle (edges are inside) or without a video rectangle.
  // Device points are rounded to one decimal, and are none too until the device size is known.
  std::optional<CGPoint> normalizedPoint(CGPoint fromView) const;
  std::optional<CGPoint> devicePoint(CGPoint fromView) const;

  // The point is first moved onto the video rectangle, so only a missing rectangle (or device
  // size) or a non-finite point gives none.
  std::optional<CGPoint> clampedNormalizedPoint(CGPoint fromView) const;
  std::optional<CGPoint> clampedDevicePoint(CGPoint fromView) const;

  // Device points per view point horizontally; 0 without a video rectangle or device size.
  double viewToDeviceScale() const;

 private:
  std::optional<CGPoint> toDevice(std::optional<CGPoint> normalized) const;
};

}  // namespace vantel
