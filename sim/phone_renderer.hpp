#pragma once
// Draws the virtual iPhone's screen as the capture device delivers it, with the AssistiveTouch
// pointer where the panel orientation puts it in the picture (none while AssistiveTouch is
// off). The screen without the pointer is drawn once per change of the model and kept, so a
// frame costs one copy and one small disc. Safe to call from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/sample_buffer.hpp"
#include "sim/virtual_phone.hpp"

namespace vantel {

class PhoneRenderer {
 public:
  // Pointer disc radius, in points.
  static constexpr double pointerRadius = 14;

  explicit PhoneRenderer(std::shared_ptr<const VirtualPhone> phone) : phone_(std::move(phone)) {}

  std::shared_ptr<const Frame> render(PixelFormat format);
  SampleBuffer sample(PixelFormat format) { return SampleBuffer::of(render(format)); }

 private:
  struct Base {
    std::uint64_t version = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bgra;  // released once converted to NV12
    // Made from bgra on first use after a change.
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;
  };

  void drawBase(const PhoneView& view);
  void convertToNV12();

  std::shared_ptr<const VirtualPhone> phone_;
  std::mutex mutex_;
  Base base_;
};

}  // namespace vantel
