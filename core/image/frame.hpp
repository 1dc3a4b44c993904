#pragma once
// A video frame's pixel buffer: immutable once made, shared between the frame queue and
// whoever renders it. BGRA is one plane of 4 bytes per pixel; NV12 is a full-size luma plane
// followed by a half-size plane of interleaved Cb/Cr pairs. Rows may be padded (bytesPerRow).

#include <cstdint>
#include <memory>
#include <vector>

namespace vantel {

enum class PixelFormat { bgra, nv12 };

struct FramePlane {
  std::int64_t bytesPerRow = 0;
  std::vector<std::uint8_t> bytes;

  const std::uint8_t* row(std::int64_t y) const { return bytes.data() + y * bytesPerRow; }
};

class Frame {
 public:
  // None when a plane is too small for the size or its rows are too short: a backend that
  // hands over such a buffer is ignored rather than read out of bounds.
  static std::shared_ptr<const Frame> bgra(std::int32_t width, std::int32_t height, FramePlane pixels);
  static std::shared_ptr<const Frame> nv12(std::int32_t width, std::int32_t height, FramePlane luma,
                                           FramePlane chroma);

  PixelFormat format() const { return format_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // BGRA: plane 0 is the pixels. NV12: plane 0 is luma, plane 1 the Cb/Cr pairs.
  const FramePlane& plane(std::size_t index) const { return planes_.at(index); }

 private:
  Frame(PixelFormat format, std::int32_t width, std::int32_t height, std::vector<FramePlane> planes)
      : format_(format), width_(width), height_(height), planes_(std::move(planes)) {}

  PixelFormat format_;
  std::int32_t width_;
  std::int32_t height_;
  std::vector<FramePlane> planes_;
};

}  // namespace vantel
