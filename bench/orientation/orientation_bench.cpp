// peakChange and decide on grids of the size the capture controller samples (160 × 346).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/orientation/orientation_calibrator.hpp"

namespace vantel {
namespace {

constexpr std::int64_t width = 160;
constexpr std::int64_t height = 346;

LumaGrid picture(CGPoint pointer) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(40 + (i * 37 % 101));
  const auto cx = static_cast<std::int64_t>(pointer.x * width);
  const auto cy = static_cast<std::int64_t>(pointer.y * height);
  for (std::int64_t y = cy - 2; y <= cy + 2; ++y) {
    for (std::int64_t x = cx - 2; x <= cx + 2; ++x) pixels[static_cast<std::size_t>(y * width + x)] += 100;
  }
  return LumaGrid(width, height, std::move(pixels));
}

void peakChange(benchmark::State& state) {
  const LumaGrid base = picture({0.5, 0.5});
  const LumaGrid frame = picture({0.25, 0.8});
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.peakChange(base, OrientationCalibrator::radius, OrientationCalibrator::rest,
                                              OrientationCalibrator::restExclusion));
  }
}
BENCHMARK(peakChange)->Unit(benchmark::kMicrosecond);

void decide(benchmark::State& state) {
  const LumaGrid base = picture({0.5, 0.5});
  const std::vector<LumaGrid> frames{picture({0.25, 0.8}), picture({0.75, 0.2})};
  const auto candidates = PanelOrientations::candidates({1170, 2532});
  for (auto _ : state) benchmark::DoNotOptimize(OrientationCalibrator::decide(base, frames, candidates));
}
BENCHMARK(decide)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
