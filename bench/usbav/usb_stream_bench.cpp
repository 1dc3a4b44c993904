// The phone's own USB stream, measured on the host's whole path with the virtual iPhone's
// pictures at its native size (1179 x 2556, coded 1180 wide): from a FEED leaving the phone
// to its decoded frame at the capture callback, at 60 frames a second with software
// decoding; and the CPU each frame costs on that path next to a bare
// `appsrc ! h264parse ! avdec_h264 ! fakesink` fed the same pictures in the same run, in
// each of avdec_h264's threadings (the best of them is the floor).
//
// The pictures are recorded first (the encoder is not measured): the phone's screen with its
// pointer moving, an app opened, typed into and scrolled, and the frame's number painted in
// a row of blocks, which the callback reads back to match each frame with its FEED. Three
// recordings: "Tiny", the plain screen in x264's plainest stream (Baseline, a slice per
// thread, a few kB a picture); "Phone", shaped as a phone sends a busy screen (High, CABAC,
// one slice a picture, 60-130 kB: a band of moving texture with fresh noise over every
// picture); "Heavy", the same above 130 kB. The phone-shaped path plays for a minute, its
// recording looped, to show that latency does not grow.

#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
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

enum class Kind { tiny, phone, heavy };

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// How busy the screen is: a band `rows` rows high of texture that moves every frame, with
// fresh noise of `noiseBits` bits on it, across the lower half; none when `rows` is 0.
struct Busy {
  int rows = 0;
  int noiseBits = 0;
};

// The frame with its number in a row of black and white blocks, and its busy band.
std::shared_ptr<const Frame> numbered(const Frame& frame, int number, Busy busy) {
  FramePlane luma{frame.plane(0).bytesPerRow, {frame.plane(0).data(), frame.plane(0).data() + frame.plane(0).size()}};
  FramePlane chroma{frame.plane(1).bytesPerRow, {frame.plane(1).data(), frame.plane(1).data() + frame.plane(1).size()}};
  if (busy.rows > 0) {
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(number + 1);
    const int top = frame.height() / 2;
    for (int y = top; y < top + busy.rows; ++y) {
      for (int x = 0; x < frame.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        // A fixed texture shifted by the frame number: motion a coder can partly predict.
        const int u = (x + number * 7) % frame.width();
        const auto texture = static_cast<std::uint8_t>(((u * 37) ^ (y * 91)) & 0xFF);
        luma.bytes[static_cast<std::size_t>(y * luma.bytesPerRow + x)] =
            static_cast<std::uint8_t>(16 + (texture + (seed >> (32 - busy.noiseBits))) % 220);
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
Recording record(Kind kind) {
  Recording result;
  ManualLoop loop;
  auto phone = VirtualPhone::create(loop);
  PhoneRenderer renderer(phone);
  H264Encoder::Settings settings;
  settings.phoneShaped = kind != Kind::tiny;
  // Sized for the phone-shaped pictures to weigh what a phone's do on a busy screen.
  const Busy busy = kind == Kind::tiny ? Busy{} : kind == Kind::phone ? Busy{180, 4} : Busy{250, 5};
  auto created = H264Encoder::create(settings);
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
}

// Each made once, when first used.
const Recording& recording(Kind kind) {
  if (kind == Kind::tiny) {
    static const Recording tiny = record(Kind::tiny);
    return tiny;
  }
  if (kind == Kind::phone) {
    static const Recording phone = record(Kind::phone);
    return phone;
  }
  static const Recording heavy = record(Kind::heavy);
  return heavy;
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
void bareDecode(benchmark::State& state, const char* decoder, bool paced, Kind kind) {
  const auto& recorded = recording(kind);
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
// All at once, as fast as it goes; then at 60 frames a second in each threading: avdec_h264's
// own choice (frame threads, which hold pictures back), one thread, and slice threads.
void BM_Bare(benchmark::State& state, const char* decoder, bool paced, Kind kind) {
  bareDecode(state, decoder, paced, kind);
}

// Frames reaching the capture callback: when, and which. The recording loops, so a frame's
// painted number gives its place in the recording, and the loop is counted as numbers wrap.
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
    if (number < 0 || number >= frameCount) return;
    if (number + frameCount / 2 < lastNumber_) ++loops_;
    lastNumber_ = number;
    const auto index = static_cast<std::size_t>(loops_ * frameCount + number);
    if (index < arrived_.size() && !arrived_[index]) {
      arrived_[index] = now;
      ++count_;
      if (index + 1 == arrived_.size()) last_ = true;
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
  std::optional<double> firstCpu() {
    std::lock_guard lock(mutex_);
    return firstCpu_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Clock::time_point>> arrived_;
  int count_ = 0;
  int loops_ = 0;
  int lastNumber_ = 0;
  bool last_ = false;
  std::optional<double> firstCpu_;
};

// The virtual phone plays the recording at 60 frames a second into the in-memory bus; the
// USB capture platform reads it, the host session answers, the decoder decodes.
// With `record`, the stream is also recorded into an MP4 file from the first picture on, as
// « Enregistrer l'écran » does: the cost of recording is the difference with the same path
// without it, in the same run.
void wholePath(benchmark::State& state, Kind kind, int seconds, bool record = false) {
  const auto& recorded = recording(kind);
  if (recorded.units.empty()) return state.SkipWithError("x264enc is missing");
  const std::string serial = "00008120001A2B3C0000BE0C";
  const auto total = static_cast<std::size_t>(seconds) * 60;
  for (auto _ : state) {
    ThreadQueue bus("bench.bus"), phoneQueue("bench.phone"), main("bench.main"), frames("bench.frames");
    auto transport = MemoryUsbTransport::create(bus);
    MemoryUsbPhoneOptions usb;
    usb.serial = serial;
    auto end = transport->plug(usb);
    std::atomic<std::size_t> played{0};
    auto phone = PhoneScreenStream::create(phoneQueue, end, [&]() -> std::optional<H264AccessUnit> {
      const auto index = played.fetch_add(1);
      if (index >= total) return std::nullopt;
      return recorded.units[index % recorded.units.size()];
    });
    std::vector<Clock::time_point> sent(total);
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
    auto callback = std::make_shared<Callback>(total);
    output->setSampleBufferDelegate(callback, &frames);
    session->beginConfiguration();
    session->addInput(std::get<std::shared_ptr<CaptureDeviceInput>>(input));
    session->addOutput(output);
    session->commitConfiguration();

    const double cpu = processSeconds();
    session->startRunning();
    const std::string file = "/tmp/vantel-bench-recording-" + std::to_string(::getpid()) + ".mp4";
    std::atomic<bool> recordingEnded{false};
    std::atomic<int> recordingError{0};
    if (record &&
        !session->startRecording({[&](int) -> std::variant<std::string, int> { return file; },
                                  [&](const MovieRecordingEnd& outcome) {
                                    recordingError = outcome.systemError != 0 ? outcome.systemError
                                                                              : (outcome.failure.empty() ? 0 : -1);
                                    recordingEnded = true;
                                  }})) {
      return state.SkipWithError("the session did not record");
    }
    const bool finished = callback->waitForLast(std::chrono::seconds(seconds + 60));
    const double spent = processSeconds() - cpu;
    if (record) {
      session->stopRecording();
      for (int i = 0; i < 500 && !recordingEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!recordingEnded || recordingError != 0) state.SkipWithError("the recording did not end cleanly");
      std::error_code ignored;
      state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file, ignored)) / 1e6;
      std::filesystem::remove(file, ignored);
    }
    session->stopRunning();
    frames.flush();
    if (!finished) state.SkipWithError("the last picture never reached the callback");

    std::vector<double> latencies, firstTen, lastTen;
    const auto arrived = callback->arrived();
    {
      std::lock_guard lock(sentMutex);
      for (std::size_t i = 0; i < arrived.size(); ++i) {
        if (!arrived[i]) continue;
        const double ms = std::chrono::duration<double, std::milli>(*arrived[i] - sent[i]).count();
        latencies.push_back(ms);
        // The first and the last ten seconds, to see whether latency grows.
        if (i < 600) firstTen.push_back(ms);
        if (i + 600 >= arrived.size()) lastTen.push_back(ms);
      }
    }
    state.counters["frames"] = static_cast<double>(latencies.size());
    state.counters["lost"] = static_cast<double>(total - latencies.size());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["p95_first10s_ms"] = percentile(firstTen, 0.95);
    state.counters["p95_last10s_ms"] = percentile(lastTen, 0.95);
    state.counters["kB/frame"] = static_cast<double>(recorded.bytes) / 1e3 / static_cast<double>(recorded.units.size());
    // The handshake and the phone's playback are in it too; both are small next to decoding.
    state.counters["cpu_ms/frame"] = spent * 1e3 / static_cast<double>(std::max<std::size_t>(latencies.size(), 1));
    if (const auto first = callback->firstCpu(); first && latencies.size() > 1) {
      state.counters["steady_cpu_ms/frame"] = (cpu + spent - *first) * 1e3 / static_cast<double>(latencies.size() - 1);
    }
  }
}

void BM_WholePath(benchmark::State& state, Kind kind, int seconds) { wholePath(state, kind, seconds); }
void BM_WholePathRecording(benchmark::State& state, Kind kind, int seconds) { wholePath(state, kind, seconds, true); }

BENCHMARK_CAPTURE(BM_Bare, tiny_flat_out, "avdec_h264", false, Kind::tiny)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, tiny_default_threads_60fps, "avdec_h264", true, Kind::tiny)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, tiny_one_thread_60fps, "avdec_h264 max-threads=1", true, Kind::tiny)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, tiny_slice_threads_60fps, "avdec_h264 thread-type=slice", true, Kind::tiny)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholePath, tiny_10s, Kind::tiny, 10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, phone_default_threads_60fps, "avdec_h264", true, Kind::phone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, phone_one_thread_60fps, "avdec_h264 max-threads=1", true, Kind::phone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, phone_slice_threads_60fps, "avdec_h264 thread-type=slice", true, Kind::phone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholePath, phone_60s, Kind::phone, 60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Recording on and off, one after the other in the same run.
BENCHMARK_CAPTURE(BM_WholePath, phone_20s_not_recording, Kind::phone, 20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholePathRecording, phone_20s_recording, Kind::phone, 20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, heavy_default_threads_60fps, "avdec_h264", true, Kind::heavy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, heavy_one_thread_60fps, "avdec_h264 max-threads=1", true, Kind::heavy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholePath, heavy_10s, Kind::heavy, 10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
