// Plugging the phone in and out, hundreds of times, with its picture and sound streaming each
// time: the process's descriptors and GStreamer's live pipelines stay where they were.

#include <dirent.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>

#include "capture/capture_controller.hpp"
#include "capture/usb/usb_capture_platform.hpp"
#include "core/runtime/thread_queue.hpp"
#include "sim/h264_encoder.hpp"
#include "sim/phone_screen_stream.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/image/test_frames.hpp"

namespace vantel {
namespace {

int openDescriptors() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/fd")) {
    while (readdir(directory) != nullptr) ++count;
    closedir(directory);
  }
  return count;
}

// Pipelines made and not yet disposed of, counted through GStreamer's tracing hook for every
// new element (which also counts the ones made with gst_pipeline_new).
std::atomic<int> livePipelines{0};
std::atomic<int> pipelinesMade{0};

void pipelineGone(gpointer, GObject*) { livePipelines.fetch_sub(1); }

void elementMade(GObject*, GstClockTime, GstElement* element) {
  if (!GST_IS_PIPELINE(element)) return;
  livePipelines.fetch_add(1);
  pipelinesMade.fetch_add(1);
  g_object_weak_ref(G_OBJECT(element), pipelineGone, nullptr);
}

void countPipelines() {
  static const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "VtlPipelineCounter",
                                                          sizeof(GstTracerClass), nullptr, sizeof(GstTracer), nullptr,
                                                          static_cast<GTypeFlags>(0));
  static GstTracer* const tracer = [] {
    auto* made = static_cast<GstTracer*>(g_object_new(type, nullptr));
    gst_tracing_register_hook(made, "element-new", G_CALLBACK(elementMade));
    return made;
  }();
  (void)tracer;
}

// A few pictures of a small screen, replayed from the key frame at each new stream.
std::vector<H264AccessUnit> pictures() {
  std::vector<H264AccessUnit> units;
  auto created = H264Encoder::create();
  auto* encoder = std::get_if<std::unique_ptr<H264Encoder>>(&created);
  if (encoder == nullptr) return units;
  for (int i = 0; i < 3; ++i) {
    auto unit = (*encoder)->encode(*TestFrames::nv12(
        96, 128, [i](std::int32_t x, std::int32_t y) { return static_cast<std::uint8_t>((x + y + i * 9) % 200); }, 128,
        128));
    if (!unit) return {};
    units.push_back(std::move(*unit));
  }
  return units;
}

TEST(UsbReplug, hundredsOfReplugsLeaveDescriptorsAndPipelinesFlat) {
  gst_init(nullptr, nullptr);
  countPipelines();
  const auto units = pictures();
  ASSERT_FALSE(units.empty()) << "x264enc is missing";
  const std::string serial = "00008110000c1d2e3f405162";
  ThreadQueue bus("vtl.test.bus"), main("vtl.test.main"), phoneQueue("vtl.test.phone");
  auto transport = MemoryUsbTransport::create(bus);
  std::atomic<std::size_t> played{0};
  auto phone = PhoneScreenStream::create(phoneQueue, transport->plug({.serial = serial}),
                                         [&]() -> std::optional<H264AccessUnit> {
                                           const auto index = played.fetch_add(1);
                                           if (index >= units.size()) return std::nullopt;
                                           return units[index];
                                         });
  UsbCapturePlatformOptions options;
  options.executor = &main;
  options.audioSink = "fakesink";
  options.allowHardwareDecoding = false;
  options.stream.stopTimeout = 0.3;
  auto platform = std::make_shared<UsbCapturePlatform>(transport, options);
  platform->allowScreenCaptureDevices();
  auto controller = CaptureController::create(platform, main);
  std::atomic<int> errors{0};
  controller->onError = [&](const CaptureError&) { errors.fetch_add(1); };

  std::optional<int> descriptors, pipelines;
  constexpr int warmUp = 10, replugs = 300;
  for (int i = 0; i < warmUp + replugs; ++i) {
    SCOPED_TRACE(i);
    if (i == warmUp) {
      descriptors = openDescriptors();
      pipelines = livePipelines.load();
    }
    played = 0;
    const auto before = controller->latestFrame();
    ASSERT_TRUE(eventually([&] { return !controller->start(serial, true).has_value(); }));
    ASSERT_TRUE(eventually([&] { return controller->latestFrame() != before; }))
        << "no picture; phone opened " << phone->stats().opened << " handshakes " << phone->stats().handshakes
        << " feeds " << phone->stats().feeds << " played " << played.load();
    const int failures = errors.load();
    phone->unplug();
    ASSERT_TRUE(eventually([&] { return errors.load() > failures; })) << "the unplug was not noticed";
    controller->stop();
    ASSERT_TRUE(eventually([&] { return !controller->session()->isRunning(); }));
    phone->plug();
  }
  main.flush();
  EXPECT_LE(openDescriptors(), *descriptors + 2) << "descriptors grew over " << replugs << " replugs";
  // Each stream makes its decoding pipeline (and its sound's, once sound came).
  EXPECT_GE(pipelinesMade.load(), replugs) << "the counter missed pipelines";
  EXPECT_TRUE(eventually([&] { return livePipelines.load() <= *pipelines; }))
      << livePipelines.load() << " pipelines live, " << *pipelines << " before";
  controller.reset();
  platform.reset();
  phone.reset();
  phoneQueue.flush();
  bus.flush();
}

}  // namespace
}  // namespace vantel
