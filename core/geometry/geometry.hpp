#pragma once
// Points, sizes and rectangles in double precision: view and device points unless the caller
// says pixels or normalized units. Header-only; y grows downward everywhere in this project.

#include <cmath>

namespace vantel {

struct CGPoint {
  double x = 0;
  double y = 0;

  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  double width = 0;
  double height = 0;

  bool operator==(const CGSize&) const = default;

  // Both sides finite and greater than 0: a size something can be drawn or mapped into.
  bool hasArea() const {
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
  }
};

struct CGRect {
  CGPoint origin;
  CGSize size;

  bool operator==(const CGRect&) const = default;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }
};

}  // namespace vantel
