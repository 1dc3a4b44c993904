// Recording a grabber's picture: 1920 x 1080 NV12 pictures handed to the recorder at 60 a
// second, as the frame queue hands them, encoded to H.264 by the encoder the recorder picks
// (hardware when one opens, else x264). It keeps up when no picture is dropped at the
// recorder's bounded queue and the file ends soon after the last picture. The pictures move
// (a band of texture shifted every picture, with noise), so the encoder has real work.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>

#include "capture/usb/mp4_recorder.hpp"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::shared_ptr<const Frame> picture(int number) {
  constexpr int width = 1920, height = 1080;
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(width * height));
  std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(number + 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int u = (x + number * 9) % width;
      luma[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint8_t>(16 + ((((u * 37) ^ (y * 91)) & 0xFF) + (seed >> 28)) % 220);
    }
  }
  std::vector<std::uint8_t> chroma(static_cast<std::size_t>(width * height / 2), 128);
  return Frame::nv12(width, height, FramePlane{width, std::move(luma)}, FramePlane{width, std::move(chroma)});
}

void BM_Grabber1080p60(benchmark::State& state) {
  constexpr int seconds = 10;
  std::vector<std::shared_ptr<const Frame>> pictures;
  for (int i = 0; i < 60; ++i) pictures.push_back(picture(i));
  const std::string file = "/tmp/vantel-bench-grabber-" + std::to_string(::getpid()) + ".mp4";
  for (auto _ : state) {
    Mp4RecorderOptions options;
    options.live = true;
    options.fragmented = true;
    auto made = Mp4Recorder::create(file, options);
    if (auto* why = std::get_if<std::string>(&made)) return state.SkipWithError(why->c_str());
    auto& recorder = *std::get<std::unique_ptr<Mp4Recorder>>(made);
    if (auto why = recorder.setRawFormat(1920, 1080)) return state.SkipWithError(why->c_str());
    const double cpu = processSeconds();
    const auto start = Clock::now();
    double longestWrite = 0;
    for (int i = 0; i < seconds * 60; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 * i / 60));
      const auto before = Clock::now();
      recorder.writeFrame(pictures[static_cast<std::size_t>(i) % pictures.size()]);
      longestWrite = std::max(longestWrite, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    const auto fed = Clock::now();
    const auto failure = recorder.finish();
    const double tail = std::chrono::duration<double, std::milli>(Clock::now() - fed).count();
    if (failure) state.SkipWithError(failure->c_str());
    state.SetLabel(recorder.encoderName());
    state.counters["written"] = recorder.picturesWritten();
    state.counters["dropped"] = recorder.picturesDropped();
    state.counters["fps_kept"] = 60.0 * recorder.picturesWritten() / (recorder.picturesWritten() + recorder.picturesDropped());
    state.counters["cpu_cores"] = (processSeconds() - cpu) / std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["longest_write_ms"] = longestWrite;
    state.counters["finish_ms"] = tail;
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file, ignored)) / 1e6;
    std::filesystem::remove(file, ignored);
  }
}

BENCHMARK(BM_Grabber1080p60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
