#include "sim/phone_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vantel {
namespace {

struct Color {
  std::uint8_t r, g, b;
};

// Video-range BT.709, the matrix the capture side reads NV12 with, in 8-bit fixed point: the
// whole screen is converted on every change of it, so this must be cheap.
std::uint8_t lumaOf(Color c) { return static_cast<std::uint8_t>(16 + ((47 * c.r + 157 * c.g + 16 * c.b + 128) >> 8)); }
std::pair<std::uint8_t, std::uint8_t> chromaOf(Color c) {
  const int cb = 128 + ((-26 * c.r - 86 * c.g + 112 * c.b + 128) >> 8);
  const int cr = 128 + ((112 * c.r - 102 * c.g - 10 * c.b + 128) >> 8);
  return {static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr)};
}

Color appColor(std::size_t index) {
  static constexpr Color palette[] = {{52, 199, 89},  {255, 204, 0},  {255, 59, 48},  {255, 45, 85},
                                      {0, 122, 255},  {90, 200, 250}, {40, 40, 40},   {142, 142, 147},
                                      {88, 86, 214},  {0, 64, 221},   {0, 150, 255},  {255, 149, 0},
                                      {255, 214, 10}, {10, 132, 255}, {172, 142, 104}, {30, 30, 30}};
  return palette[index % std::size(palette)];
}

// A BGRA canvas in pixels, drawn with rectangles in points.
class Canvas {
 public:
  Canvas(std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height, double scale)
      : pixels_(pixels), width_(width), height_(height), scale_(scale) {}

  void fill(CGRect rect, Color color) {
    const auto x0 = std::clamp<long>(std::lround(rect.minX() * scale_), 0, width_);
    const auto x1 = std::clamp<long>(std::lround(rect.maxX() * scale_), 0, width_);
    const auto y0 = std::clamp<long>(std::lround(rect.minY() * scale_), 0, height_);
    const auto y1 = std::clamp<long>(std::lround(rect.maxY() * scale_), 0, height_);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    std::uint8_t* first = pixels_.data() + (static_cast<std::size_t>(y0) * width_ + x0) * 4;
    for (long x = x0; x < x1; ++x) std::memcpy(first + (x - x0) * 4, pixel, 4);
    const auto rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
    for (long y = y0 + 1; y < y1; ++y) {
      std::memcpy(pixels_.data() + (static_cast<std::size_t>(y) * width_ + x0) * 4, first, rowBytes);
    }
  }

  // Stands for a text label: one block per character, so text that changes shows as change.
  void text(CGPoint origin, const std::string& text, double height, Color color) {
    const double advance = height * 0.6;
    double x = origin.x;
    for (unsigned char c : text) {
      if ((c & 0xC0) == 0x80) continue;
      if (c != ' ') {
        const bool tall = std::isupper(c) || std::isdigit(c);
        const double h = tall ? height : height * 0.7;
        fill({{x, origin.y + height - h}, {advance * 0.8, h}}, color);
      }
      x += advance;
    }
  }

 private:
  std::vector<std::uint8_t>& pixels_;
  std::int32_t width_, height_;
  double scale_;
};

}  // namespace

void PhoneRenderer::drawBase(const PhoneView& view) {
  const bool landscape = view.posture != PhonePosture::portrait;
  base_.width = landscape ? view.screen.heightPixels : view.screen.widthPixels;
  base_.height = landscape ? view.screen.widthPixels : view.screen.heightPixels;
  base_.version = view.version;
  base_.bgra.assign(static_cast<std::size_t>(base_.width) * base_.height * 4, 0);
  base_.luma.clear();
  base_.chroma.clear();

  Canvas canvas(base_.bgra, base_.width, base_.height, view.screen.scale);
  const CGSize size{base_.width / view.screen.scale, base_.height / view.screen.scale};
  const auto layout = VirtualPhone::Layout::of(size);
  const CGRect whole{{0, 0}, size};

  if (view.turnStep > 0) {
    // The turn: a plain grey that changes at every step, all over the screen.
    const auto grey = static_cast<std::uint8_t>(60 + 40 * view.turnStep);
    canvas.fill(whole, {grey, grey, grey});
  } else if (view.locked) {
    canvas.fill(whole, {8, 8, 16});
    canvas.text({size.width / 2 - 60, size.height / 5}, "09:41", 60, {235, 235, 245});
  } else if (view.screenName == VirtualPhone::homeScreen) {
    // Bands give the wallpaper some structure, as a photo would.
    for (int band = 0; band < 16; ++band) {
      const auto shade = static_cast<std::uint8_t>(40 + band * 6);
      canvas.fill({{0, size.height * band / 16}, {size.width, size.height / 16 + 1}}, {20, 30, shade});
    }
    const auto& apps = VirtualPhone::apps();
    for (std::size_t i = 0; i < apps.size(); ++i) {
      const auto icon = layout.icon(i);
      canvas.fill(icon, appColor(i));
      canvas.fill({{icon.minX() + 16, icon.minY() + 16}, {32, 32}}, {245, 245, 245});
      canvas.text({icon.minX(), icon.maxY() + 6}, apps[i], 11, {240, 240, 240});
    }
  } else {
    const auto& apps = VirtualPhone::apps();
    const auto found = std::find(apps.begin(), apps.end(), view.screenName);
    const auto color = appColor(static_cast<std::size_t>(found - apps.begin()));
    canvas.fill(whole, {250, 250, 250});
    // Rows under the field scroll with the list; the header and the field stay on top.
    const int first = std::max(0, static_cast<int>(view.listOffset / VirtualPhone::Layout::rowHeight));
    for (int i = first; i < VirtualPhone::Layout::rowCount; ++i) {
      auto row = layout.row(i);
      row.origin.y -= view.listOffset;
      if (row.minY() > size.height) break;
      canvas.fill(row, i % 2 ? Color{236, 236, 240} : Color{255, 255, 255});
      canvas.text({16, row.minY() + 14}, "Ligne " + std::to_string(i + 1), 16, {30, 30, 30});
    }
    canvas.fill({{0, 0}, {size.width, layout.listTop()}}, {250, 250, 250});
    canvas.fill({{0, 0}, {size.width, VirtualPhone::Layout::headerHeight}}, color);
    canvas.text({VirtualPhone::Layout::margin, 50}, view.screenName, 28, {255, 255, 255});
    const auto field = layout.field();
    canvas.fill(field, {225, 225, 230});
    canvas.text({field.minX() + 8, field.minY() + 12}, view.fieldText, 20, {0, 0, 0});
  }

  if (view.volumeShown) {
    const CGRect bar{{12, size.height / 3}, {12, 160}};
    canvas.fill(bar, {60, 60, 60});
    const double level = 160.0 * *view.volumeShown / VirtualPhone::maximumVolume;
    canvas.fill({{bar.minX(), bar.maxY() - level}, {12, level}}, {255, 255, 255});
  }
}

void PhoneRenderer::convertToNV12() {
  const auto w = static_cast<std::size_t>(base_.width), h = static_cast<std::size_t>(base_.height);
  const std::size_t chromaRow = (w + 1) / 2 * 2;
  base_.luma.resize(w * h);
  base_.chroma.resize(chromaRow * ((h + 1) / 2));
  // Plain pointers that cannot alias, so that the loops vectorise.
  const std::uint8_t* __restrict px = base_.bgra.data();
  std::uint8_t* __restrict luma = base_.luma.data();
  std::uint8_t* __restrict chroma = base_.chroma.data();
  for (std::size_t i = 0; i < w * h; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, px + i * 4, 4);
    const std::uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
    luma[i] = static_cast<std::uint8_t>(16 + ((47 * r + 157 * g + 16 * b + 128) >> 8));
  }
  for (std::size_t y = 0; y < h; y += 2) {
    const std::uint8_t* row = px + y * w * 4;
    std::uint8_t* out = chroma + (y / 2) * chromaRow;
    for (std::size_t x = 0; x < w; x += 2) {
      const int b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
      out[x] = static_cast<std::uint8_t>(128 + ((-26 * r - 86 * g + 112 * b + 128) >> 8));
      out[x + 1] = static_cast<std::uint8_t>(128 + ((112 * r - 102 * g - 10 * b + 128) >> 8));
    }
  }
}

std::shared_ptr<const Frame> PhoneRenderer::render(PixelFormat format) {
  const auto view = phone_->view();
  std::lock_guard lock(mutex_);
  const bool landscape = view.posture != PhonePosture::portrait;
  const auto width = landscape ? view.screen.heightPixels : view.screen.widthPixels;
  const auto height = landscape ? view.screen.widthPixels : view.screen.heightPixels;
  const bool current = base_.version == view.version && base_.width == width && base_.height == height;
  // The BGRA base goes once converted: a stream is either NV12 or BGRA, and the full-size
  // screen in both forms would be kept for nothing (12 MB at the phone's size).
  const bool drawn = format == PixelFormat::nv12 ? !base_.luma.empty() || !base_.bgra.empty() : !base_.bgra.empty();
  if (!current || !drawn) drawBase(view);
  if (format == PixelFormat::nv12 && base_.luma.empty()) {
    convertToNV12();
    std::vector<std::uint8_t>().swap(base_.bgra);
  }

  // The pointer: a grey disc with a light rim, darker while pressed.
  const double scale = view.screen.scale;
  const double cx = view.pointer.x * width, cy = view.pointer.y * height;
  const double radius = pointerRadius * scale, rim = radius - 2 * scale;
  const Color fill = view.pointerPressed ? Color{40, 40, 40} : Color{90, 90, 90};
  const Color edge{250, 250, 250};
  // Without AssistiveTouch the phone shows no pointer: the disc covers no rows.
  const auto y0 = std::max<long>(0, std::lround(cy - radius));
  const auto y1 = view.pointerShown ? std::min<long>(height, std::lround(cy + radius) + 1) : y0;
  const auto x0 = std::max<long>(0, std::lround(cx - radius)), x1 = std::min<long>(width, std::lround(cx + radius) + 1);
  const auto inside = [&](long x, long y) -> const Color* {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
    if (d2 > radius * radius) return nullptr;
    return d2 > rim * rim ? &edge : &fill;
  };

  if (format == PixelFormat::bgra) {
    FramePlane plane{static_cast<std::int64_t>(width) * 4, base_.bgra};
    for (long y = y0; y < y1; ++y) {
      for (long x = x0; x < x1; ++x) {
        if (const Color* c = inside(x, y)) {
          auto* p = plane.bytes.data() + y * plane.bytesPerRow + x * 4;
          p[0] = c->b, p[1] = c->g, p[2] = c->r;
        }
      }
    }
    return Frame::bgra(width, height, std::move(plane));
  }

  const std::int64_t chromaRow = (width + 1) / 2 * 2;
  FramePlane luma{width, base_.luma};
  FramePlane chroma{chromaRow, base_.chroma};
  for (long y = y0; y < y1; ++y) {
    for (long x = x0; x < x1; ++x) {
      if (const Color* c = inside(x, y)) {
        luma.bytes[static_cast<std::size_t>(y * width + x)] = lumaOf(*c);
        if (x % 2 == 0 && y % 2 == 0) {
          const auto [cb, cr] = chromaOf(*c);
          chroma.bytes[static_cast<std::size_t>(y / 2 * chromaRow + x)] = cb;
          chroma.bytes[static_cast<std::size_t>(y / 2 * chromaRow + x + 1)] = cr;
        }
      }
    }
  }
  return Frame::nv12(width, height, std::move(luma), std::move(chroma));
}

}  // namespace vantel
