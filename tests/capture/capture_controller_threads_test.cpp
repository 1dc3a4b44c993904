#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "capture/capture_controller.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "core/runtime/thread_queue.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/image/test_frames.hpp"
#include "tests/fixtures/on_executor.hpp"

namespace vantel {
namespace {

using TestFrames::BGRA;

// Real queues: the controller's own "vtl.capture.session" and "vtl.capture.frames", a main
// queue for the callbacks (and where it is started and stopped) and a device clock sending a
// black and a white frame in turn as fast as it can, while this thread reads grids and
// snapshots.
class CaptureControllerThreadsTest : public ::testing::Test {
 protected:
  CaptureControllerThreadsTest() {
    auto black = TestFrames::bgra(64, 32, [](auto, auto) { return BGRA{0, 0, 0}; });
    auto white = TestFrames::bgra(64, 32, [](auto, auto) { return BGRA{255, 255, 255}; });
    auto n = std::make_shared<std::atomic<int>>(0);
    platform->plug({"A", "iPhone"}, {2000, [=](Instant) { return SampleBuffer::of(++*n % 2 ? black : white); }});
  }

  // A controller released in a frame callback lives on until that callback returns, and it
  // posts to the main queue until then: the queue goes only after every controller.
  ~CaptureControllerThreadsTest() override {
    EXPECT_TRUE(eventually([&] {
      return std::all_of(started.begin(), started.end(), [](const auto& controller) { return controller.expired(); });
    }));
    main.flush();
  }

  // Starts a controller and returns once its first frame size reached the main queue.
  std::shared_ptr<CaptureController> startController() {
    auto controller = CaptureController::create(platform, main);
    started.push_back(controller);
    auto sized = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    controller->onVideoSize = [sized, once](double, double) { std::call_once(*once, [&] { sized->set_value(); }); };
    EXPECT_EQ(onExecutor(main, [&] { return controller->start("A", false); }), std::nullopt);
    sized->get_future().wait();
    return controller;
  }

  ThreadQueue main{"vtl.test.main"};
  ThreadQueue deviceClock{"vtl.test.device"};
  std::vector<std::weak_ptr<CaptureController>> started;
  std::shared_ptr<SimCapturePlatform> platform = std::make_shared<SimCapturePlatform>(deviceClock);
};

TEST_F(CaptureControllerThreadsTest, GridsAndSnapshotsReadWholeFramesWhileFramesArrive) {
  auto controller = startController();
  for (int i = 0; i < 300; ++i) {
    auto grid = controller->lumaGrid(8);
    ASSERT_TRUE(grid);
    const auto first = grid->pixels.front();
    EXPECT_TRUE(first == 0 || first == 255);
    EXPECT_EQ(grid->pixels, std::vector<std::uint8_t>(grid->pixels.size(), first)) << "a grid mixes two frames";
    if (i % 50 == 0) {
      EXPECT_TRUE(controller->snapshotPNG());
    }
  }
  std::promise<bool> encoded;
  controller->snapshotPNG([&](CaptureController::PNG png) { encoded.set_value(png.has_value()); });
  EXPECT_TRUE(encoded.get_future().get());
  onExecutor(main, [&] { controller->stop(); });
  controller.reset();
  main.flush();
}

TEST_F(CaptureControllerThreadsTest, FrameListenerCanBeReplacedWhileFramesArrive) {
  auto controller = startController();
  auto counted = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 200; ++i) {
    controller->setFrameListener([counted](const std::shared_ptr<const Frame>& frame) {
      if (frame && frame->width() == 64) ++*counted;
    });
    if (i % 2) controller->setFrameListener(nullptr);
  }
  controller->setFrameListener([counted](const std::shared_ptr<const Frame>&) { ++*counted; });
  const int before = counted->load();
  EXPECT_TRUE(eventually([&] { return counted->load() >= before + 10; })) << "frames stopped reaching the listener";
  controller->setFrameListener(nullptr);
  onExecutor(main, [&] { controller->stop(); });
  controller.reset();
  main.flush();
}

TEST_F(CaptureControllerThreadsTest, ReleasingTheControllerWhileFramesArriveIsSafe) {
  // The last reference may go inside a frame callback: the frame queue is then destroyed by
  // its own job.
  for (int i = 0; i < 100; ++i) startController().reset();
  deviceClock.flush();
  main.flush();
}

}  // namespace
}  // namespace vantel
