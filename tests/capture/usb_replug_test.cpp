// Plugging the phone in and out, hundreds of times, with its picture and sound streaming each
// time: the process's descriptors, GStreamer's live pipelines and its resident memory stay
// where they were. VANTEL_REPLUGS raises the count (300 by default) for a long run by hand.

#include <dirent.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

// Resident memory, in bytes, once malloc has handed back the free pages it keeps.
long residentBytes() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

int replugCount() {
  if (const char* text = std::getenv("VANTEL_REPLUGS")) {
    const int count = std::atoi(text);
    if (count > 0) return count;
  }
  return 300;
}

// What resident memory may gain after the warm-up, malloc's free pages handed back: a few
// megabytes of slack (pages the allocator cannot give back for a live block in them) and a
// little a replug. A decoding pipeline never freed costs some 80 kB a replug even at this
// small picture, a phone's far more.
long allowedGrowth(int replugs) { return 8'000'000L + 2'000L * replugs; }

// A sanitizer's allocator keeps freed blocks in quarantine (a quarter gigabyte by default), so
// resident memory says nothing there; its leak checker and the counts above still do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool residentMemoryTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool residentMemoryTells = false;
#else
constexpr bool residentMemoryTells = true;
#endif
#else
constexpr bool residentMemoryTells = true;
#endif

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

TEST(UsbReplug, hundredsOfReplugsLeaveDescriptorsPipelinesAndMemoryFlat) {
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
  // The warm-up lets malloc's per-thread arenas and GStreamer's caches (types, plugins,
  // buffer pools kept for reuse) reach their size before anything is counted.
  const int warmUp = 30, replugs = replugCount();
  const long atStart = residentBytes();
  const int descriptorsAtStart = openDescriptors();
  long afterWarmUp = 0;
  for (int i = 0; i < warmUp + replugs; ++i) {
    SCOPED_TRACE(i);
    if (i == warmUp) {
      descriptors = openDescriptors();
      pipelines = livePipelines.load();
      afterWarmUp = residentBytes();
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
  const long atEnd = residentBytes();
  std::printf("descriptors %d at start, %d after warm-up, %d at the end; resident memory %.1f MB at start, %.1f MB "
              "after warm-up, %.1f MB after %d replugs\n",
              descriptorsAtStart, *descriptors, openDescriptors(), atStart / 1e6, afterWarmUp / 1e6, atEnd / 1e6,
              replugs);
  EXPECT_LE(openDescriptors(), *descriptors + 2) << "descriptors grew over " << replugs << " replugs";
  if (residentMemoryTells) {
    EXPECT_LE(atEnd - afterWarmUp, allowedGrowth(replugs))
        << "resident memory grew by " << (atEnd - afterWarmUp) / 1e6 << " MB over " << replugs << " replugs";
  }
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
