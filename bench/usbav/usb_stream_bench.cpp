// The phone's own USB stream, measured on the host's whole path with the virtual iPhone's
// pictures at its native size (1179 x 2556, coded 1180 wide): from a FEED leaving the phone
// to its decoded frame at the capture callback, at 60 frames a second with software
// decoding; and the CPU each frame costs on that path next to a bare
// `appsrc ! h264parse ! avdec_h264 ! fakesink` fed the same pictures in the same run.
//
// The pictures are recorded first (the encoder is not measured): the phone's screen with its
// pointer moving, an app opened, typed into and scrolled, and the frame's number painted in
// a row of blocks, which the callback reads back to match each frame with its FEED. The "Busy"
// pair adds a band of moving texture and fresh noise to every picture.

#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "capture/usb/memory_usb_transport.hpp"
#include "capture/usb/usb_capture_platform.hpp"
#include "core/hid/hid_report.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/runtime/thread_queue.hpp"
#include "sim/h264_encoder.hpp"
#include "sim/phone_renderer.hpp"
#include "sim/phone_screen_stream.hpp"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int frameCount = 600;  // ten seconds at 60 frames a second
constexpr int codeBits = 12;
constexpr int codeBlock = 24;  // pixels per bit, square
constexpr int codeTop = 120;

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The frame with its number in a row of black and white blocks; `busy` also lays a band of
// texture that moves every frame, with fresh noise on it, across the lower half.
std::shared_ptr<const Frame> numbered(const Frame& frame, int number, bool busy) {
  FramePlane luma{frame.plane(0).bytesPerRow, {frame.plane(0).data(), frame.plane(0).data() + frame.plane(0).size()}};
  FramePlane chroma{frame.plane(1).bytesPerRow, {frame.plane(1).data(), frame.plane(1).data() + frame.plane(1).size()}};
  if (busy) {
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(number + 1);
    const int top = frame.height() / 2, rows = frame.height() / 8;
    for (int y = top; y < top + rows; ++y) {
      for (int x = 0; x < frame.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        // A fixed texture shifted by the frame number: motion a coder can partly predict.
        const int u = (x + number * 7) % frame.width();
        const auto texture = static_cast<std::uint8_t>(((u * 37) ^ (y * 91)) & 0xFF);
        luma.bytes[static_cast<std::size_t>(y * luma.bytesPerRow + x)] =
            static_cast<std::uint8_t>(16 + (texture + (seed >> 26)) % 220);
      }
    }
  }
  for (int bit = 0; bit < codeBits; ++bit) {
    const std::uint8_t level = (number >> bit) & 1 ? 235 : 16;
    for (int y = codeTop; y < codeTop + codeBlock; ++y) {
      std::fill_n(luma.bytes.begin() + y * luma.bytesPerRow + 24 + bit * codeBlock, codeBlock, level);
    }
    for (int y = codeTop / 2; y < (codeTop + codeBlock) / 2; ++y) {
      std::fill_n(chroma.bytes.begin() + y * chroma.bytesPerRow + 24 + bit * codeBlock, codeBlock, 128);
    }
  }
  return Frame::nv12(frame.width(), frame.height(), std::move(luma), std::move(chroma), frame.color());
}

int numberOf(const Frame& frame) {
  int number = 0;
  for (int bit = 0; bit < codeBits; ++bit) {
    const std::uint8_t level = frame.plane(0).row(codeTop + codeBlock / 2)[24 + bit * codeBlock + codeBlock / 2];
    if (level > 128) number |= 1 << bit;
  }
  return number;
}

struct Recording {
  std::vector<H264AccessUnit> units;
  std::size_t bytes = 0;
};

// The phone in use: the pointer sweeps, an app opens, text is typed, the list scrolls.
Recording record(bool busy) {
  return [busy] {
    Recording result;
    ManualLoop loop;
    auto phone = VirtualPhone::create(loop);
    PhoneRenderer renderer(phone);
    auto created = H264Encoder::create();
    auto* encoder = std::get_if<std::unique_ptr<H264Encoder>>(&created);
    if (encoder == nullptr) return result;
    const auto size = phone->pictureSize();
    for (int i = 0; i < frameCount; ++i) {
      const auto report = HIDReport::pointer(0.1 + 0.8 * (i % 120) / 120.0, 0.3 + 0.4 * (i % 90) / 90.0, 0);
      phone->handleReport(report.id(), report.bytes());
      if (i == 60) phone->tap(VirtualPhone::Layout::of(size).icon(2).origin);
      if (i > 60 && i < 240 && i % 6 == 0) phone->typeText("a");
      if (i >= 240 && i < 420) phone->drag({size.width / 2, size.height * 0.8}, {size.width / 2, size.height * 0.75});
      if (i == 420) phone->pressHome();
      auto unit = (*encoder)->encode(*numbered(*renderer.render(PixelFormat::nv12), i, busy));
      if (!unit) return Recording{};
      result.bytes += unit->nalUnits.size();
      result.units.push_back(std::move(*unit));
    }
    return result;
  }();
}

const Recording& recording(bool busy) {
  static const Recording plain = record(false);
  static const Recording textured = record(true);
  return busy ? textured : plain;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void countHandoff(GstElement*, GstBuffer*, GstPad*, gpointer counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

// appsrc ! h264parse ! avdec_h264 ! fakesink fed the recorded pictures, all at once or at 60
// frames a second as the phone sends them. "steady" leaves out the first frame (the decoder's
// set-up), as the whole path's does.
void bareDecode(benchmark::State& state, const char* decoder, bool paced, bool busy = false) {
  const auto& recorded = recording(busy);
  if (recorded.units.empty()) return state.SkipWithError("x264enc is missing");
  gst_init(nullptr, nullptr);
  const auto& format = *recorded.units.front().format;
  for (auto _ : state) {
    const std::string description = std::string("appsrc name=src format=time ! h264parse ! ") + decoder +
                                    " ! fakesink name=sink sync=false signal-handoffs=true";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    std::atomic<int> decoded{0};
    g_signal_connect(sink, "handoff", G_CALLBACK(countHandoff), &decoded);
    GstBuffer* record = gst_buffer_new_memdup(format.avcC.data(), format.avcC.size());
    GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment", G_TYPE_STRING,
                                        "au", "codec_data", GST_TYPE_BUFFER, record, "width", G_TYPE_INT, format.width,
                                        "height", G_TYPE_INT, format.height, "framerate", GST_TYPE_FRACTION, 60, 1, nullptr);
    gst_buffer_unref(record);
    g_object_set(source, "caps", caps, "max-bytes", static_cast<guint64>(0), nullptr);
    gst_caps_unref(caps);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const double cpu = processSeconds();
    std::optional<double> steady;
    GstClockTime time = 0;
    auto due = Clock::now();
    for (const auto& unit : recorded.units) {
      if (paced) std::this_thread::sleep_until(due += std::chrono::microseconds(16667));
      if (!steady && decoded.load() > 0) steady = processSeconds();
      GstBuffer* buffer = gst_buffer_new_memdup(unit.nalUnits.data(), unit.nalUnits.size());
      GST_BUFFER_PTS(buffer) = time;
      time += GST_SECOND / 60;
      gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double now = processSeconds();
    if (end == nullptr || GST_MESSAGE_TYPE(end) != GST_MESSAGE_EOS) state.SkipWithError("the bare pipeline failed");
    if (end != nullptr) gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    const auto frames = static_cast<double>(recorded.units.size());
    state.counters["frames"] = decoded.load();
    state.counters["cpu_ms/frame"] = (now - cpu) * 1e3 / frames;
    if (steady) state.counters["steady_cpu_ms/frame"] = (now - *steady) * 1e3 / (frames - 1);
  }
  state.counters["kB/frame"] = static_cast<double>(recorded.bytes) / 1e3 / static_cast<double>(recorded.units.size());
}
void BM_BareAvdecH264(benchmark::State& state) { bareDecode(state, "avdec_h264", false); }
void BM_BareAvdecH264At60fps(benchmark::State& state) { bareDecode(state, "avdec_h264", true); }
void BM_BareAvdecH264OneThreadAt60fps(benchmark::State& state) { bareDecode(state, "avdec_h264 max-threads=1", true); }
// The setting the capture path's decoder uses (no frame threading), for comparison.
void BM_BareAvdecH264SliceThreadsAt60fps(benchmark::State& state) {
  bareDecode(state, "avdec_h264 thread-type=slice", true);
}

// Frames reaching the capture callback: when, and which.
class Callback final : public SampleBufferDelegate {
 public:
  explicit Callback(std::size_t count) : arrived_(count) {}
  void captureOutput(const SampleBuffer& sample) override {
    const auto now = Clock::now();
    if (!sample.imageBuffer) return;
    {
      std::lock_guard lock(mutex_);
      if (!firstCpu_) firstCpu_ = processSeconds();
    }
    const int number = numberOf(*sample.imageBuffer);
    std::lock_guard lock(mutex_);
    if (number >= 0 && static_cast<std::size_t>(number) < arrived_.size() && !arrived_[number]) {
      arrived_[number] = now;
      ++count_;
      if (number + 1 == static_cast<int>(arrived_.size())) last_ = true;
    }
    changed_.notify_all();
  }
  bool waitForLast(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return last_; });
  }
  std::vector<std::optional<Clock::time_point>> arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::optional<double> firstCpu() {
    std::lock_guard lock(mutex_);
    return firstCpu_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Clock::time_point>> arrived_;
  int count_ = 0;
  bool last_ = false;
  std::optional<double> firstCpu_;
};

// The virtual phone plays the recording at 60 frames a second into the in-memory bus; the
// USB capture platform reads it, the host session answers, the decoder decodes.
void wholePath(benchmark::State& state, bool busy) {
  const auto& recorded = recording(busy);
  if (recorded.units.empty()) return state.SkipWithError("x264enc is missing");
  const std::string serial = "00008120001A2B3C0000BE0C";
  for (auto _ : state) {
    ThreadQueue bus("bench.bus"), phoneQueue("bench.phone"), main("bench.main"), frames("bench.frames");
    auto transport = MemoryUsbTransport::create(bus);
    MemoryUsbPhoneOptions usb;
    usb.serial = serial;
    auto end = transport->plug(usb);
    std::atomic<std::size_t> played{0};
    auto phone = PhoneScreenStream::create(phoneQueue, end, [&]() -> std::optional<H264AccessUnit> {
      const auto index = played.fetch_add(1);
      if (index >= recorded.units.size()) return std::nullopt;
      return recorded.units[index];
    });
    std::vector<Clock::time_point> sent(recorded.units.size());
    std::mutex sentMutex;
    phone->setFeedObserver([&](std::uint64_t feed) {
      std::lock_guard lock(sentMutex);
      if (feed >= 1 && feed <= sent.size()) sent[feed - 1] = Clock::now();
    });

    UsbCapturePlatformOptions options;
    options.executor = &main;
    options.allowHardwareDecoding = false;
    auto platform = std::make_shared<UsbCapturePlatform>(transport, options);
    platform->allowScreenCaptureDevices();
    std::shared_ptr<CaptureDevice> device;
    for (int i = 0; i < 500 && !device; ++i) {
      device = platform->deviceWithUniqueID(serial);
      if (!device) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!device) return state.SkipWithError("the phone was never listed");
    auto input = platform->makeDeviceInput(device);
    auto session = platform->makeSession();
    auto output = platform->makeVideoDataOutput();
    auto callback = std::make_shared<Callback>(recorded.units.size());
    output->setSampleBufferDelegate(callback, &frames);
    session->beginConfiguration();
    session->addInput(std::get<std::shared_ptr<CaptureDeviceInput>>(input));
    session->addOutput(output);
    session->commitConfiguration();

    const double cpu = processSeconds();
    session->startRunning();
    const bool finished = callback->waitForLast(std::chrono::seconds(60));
    const double spent = processSeconds() - cpu;
    session->stopRunning();
    frames.flush();
    if (!finished) state.SkipWithError("the last picture never reached the callback");

    std::vector<double> latencies;
    const auto arrived = callback->arrived();
    {
      std::lock_guard lock(sentMutex);
      for (std::size_t i = 0; i < arrived.size(); ++i) {
        if (arrived[i]) latencies.push_back(std::chrono::duration<double, std::milli>(*arrived[i] - sent[i]).count());
      }
    }
    state.counters["frames"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["kB/frame"] = static_cast<double>(recorded.bytes) / 1e3 / static_cast<double>(recorded.units.size());
    // The handshake and the phone's playback are in it too; both are small next to decoding.
    state.counters["cpu_ms/frame"] = spent * 1e3 / static_cast<double>(std::max<std::size_t>(latencies.size(), 1));
    if (const auto first = callback->firstCpu(); first && latencies.size() > 1) {
      state.counters["steady_cpu_ms/frame"] = (cpu + spent - *first) * 1e3 / static_cast<double>(latencies.size() - 1);
    }
  }
}

void BM_WholePathAt60fps(benchmark::State& state) { wholePath(state, false); }
void BM_BusyBareAvdecH264At60fps(benchmark::State& state) { bareDecode(state, "avdec_h264", true, true); }
void BM_BusyWholePathAt60fps(benchmark::State& state) { wholePath(state, true); }

BENCHMARK(BM_BareAvdecH264)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareAvdecH264At60fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareAvdecH264OneThreadAt60fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareAvdecH264SliceThreadsAt60fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WholePathAt60fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BusyBareAvdecH264At60fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BusyWholePathAt60fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
