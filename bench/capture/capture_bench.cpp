// The capture path's costs on a phone-sized frame: the per-frame callback, the calibration's
// grid in both pixel formats, and a snapshot.

#include <benchmark/benchmark.h>

#include "capture/capture_controller.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

constexpr std::int32_t width = 1170, height = 2532;

// Something like a home screen: smooth gradients with sharp-edged tiles.
std::uint8_t shade(std::int32_t x, std::int32_t y, int channel) {
  const bool tile = (x / 90 + y / 90) % 3 == 0;
  return static_cast<std::uint8_t>(tile ? 40 * channel + 60 : (x * 255 / width + y * 255 / height + 50 * channel) / 2);
}

std::shared_ptr<const Frame> bgraFrame() {
  FramePlane plane{width * 4 + 64, {}};  // padded rows, as capture buffers usually are
  plane.bytes.resize(static_cast<std::size_t>(plane.bytesPerRow * height));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      auto* p = plane.bytes.data() + y * plane.bytesPerRow + x * 4;
      p[0] = shade(x, y, 0);
      p[1] = shade(x, y, 1);
      p[2] = shade(x, y, 2);
      p[3] = 255;
    }
  }
  return Frame::bgra(width, height, std::move(plane));
}

std::shared_ptr<const Frame> nv12Frame() {
  FramePlane luma{width + 14, {}}, chroma{width + 14, {}};
  luma.bytes.resize(static_cast<std::size_t>(luma.bytesPerRow * height));
  chroma.bytes.assign(static_cast<std::size_t>(chroma.bytesPerRow * height / 2), 128);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) luma.bytes[static_cast<std::size_t>(y * luma.bytesPerRow + x)] = shade(x, y, 1);
  }
  return Frame::nv12(width, height, std::move(luma), std::move(chroma));
}

// A controller with its real queues, fed directly from the benchmark's thread.
struct Rig {
  explicit Rig(std::shared_ptr<const Frame> frame) : sample(SampleBuffer::of(std::move(frame))) {
    controller->captureOutput(sample);
  }
  ManualLoop main;
  std::shared_ptr<SimCapturePlatform> platform = std::make_shared<SimCapturePlatform>(main);
  std::shared_ptr<CaptureController> controller = CaptureController::create(platform, main);
  SampleBuffer sample;
};

void frameCallback(benchmark::State& state) {
  Rig rig(bgraFrame());
  const SampleBuffer other = SampleBuffer::of(bgraFrame());
  bool flip = false;
  for (auto _ : state) {
    rig.controller->captureOutput((flip = !flip) ? other : rig.sample);
  }
}
BENCHMARK(frameCallback);

void lumaGrid160(benchmark::State& state, std::shared_ptr<const Frame> (*make)()) {
  Rig rig(make());
  for (auto _ : state) benchmark::DoNotOptimize(rig.controller->lumaGrid(160));
}
BENCHMARK_CAPTURE(lumaGrid160, bgra, bgraFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lumaGrid160, nv12, nv12Frame)->Unit(benchmark::kMicrosecond);

void snapshotPNG(benchmark::State& state, std::shared_ptr<const Frame> (*make)()) {
  Rig rig(make());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = rig.controller->snapshotPNG().value().size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(snapshotPNG, bgra, bgraFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(snapshotPNG, nv12, nv12Frame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
