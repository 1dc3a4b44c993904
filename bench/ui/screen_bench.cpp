// Shows a simulated 60 fps phone (1179 x 2556, BGRA or NV12) in the device window for a few
// seconds and prints what the screen item measured: frames presented per second, the time
// from a frame's arrival to the end of the render that showed it, and CPU per shown frame on
// the GUI and render threads. The renderer is Qt's choice for the platform, or software with
// QT_QUICK_BACKEND=software; run it under Xvfb for OpenGL.
//
//   screen_bench [bgra|nv12] [seconds]

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "capture/capture_controller.hpp"
#include "capture/sim/sim_capture_platform.hpp"
#include "core/runtime/thread_queue.hpp"
#include "ui/app_bridge.hpp"
#include "ui/device_bridge.hpp"
#include "ui/device_screen_item.hpp"
#include "ui/qt_main_executor.hpp"
#include "ui/symbols.hpp"

Q_IMPORT_QML_PLUGIN(VantelPlugin)

namespace {

using namespace vantel;

double threadCPU() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Two pictures in turn, so that every frame differs from the last.
std::shared_ptr<const Frame> picture(bool nv12, std::uint8_t shade) {
  constexpr int width = 1179;
  constexpr int height = 2556;
  if (!nv12) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = shade;
      pixels[i + 1] = std::uint8_t(i / 4 % width / 5);
      pixels[i + 2] = std::uint8_t(255 - shade);
      pixels[i + 3] = 255;
    }
    return Frame::bgra(width, height, {width * 4, std::move(pixels)});
  }
  std::vector<std::uint8_t> luma(std::size_t(width) * height);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::uint8_t(16 + (i % width + shade) % 219);
  std::vector<std::uint8_t> chroma(std::size_t(width + 1) / 2 * 2 * ((height + 1) / 2), shade);
  return Frame::nv12(width, height, {width, std::move(luma)}, {(width + 1) / 2 * 2, std::move(chroma)});
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

DeviceScreenItem* findScreen(QQuickItem* item) {
  if (auto* screen = qobject_cast<DeviceScreenItem*>(item)) return screen;
  for (QQuickItem* child : item->childItems()) {
    if (auto* found = findScreen(child)) return found;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool nv12 = argc > 1 && std::string(argv[1]) == "nv12";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  Symbols::installIconTheme();

  QtMainExecutor main;
  AppBridge app(false, true);
  DeviceBridge device(main, [] { return true; }, {});
  DeviceBridge::State state;
  state.present = true;
  state.name = QStringLiteral("iPhone");
  state.videoSize = QSizeF(1179, 2556);
  state.videoState = QStringLiteral("live");
  state.control = QStringLiteral("ready");
  device.setState(state);

  ThreadQueue deviceClock("vtl.bench.device");
  auto platform = std::make_shared<SimCapturePlatform>(deviceClock);
  const auto frames = std::array{picture(nv12, 40), picture(nv12, 200)};
  auto count = std::make_shared<std::atomic<std::uint64_t>>(0);
  platform->plug({"A", "iPhone"}, {60, [frames, count](Instant) { return SampleBuffer::of(frames[++*count % 2]); }});
  auto controller = CaptureController::create(platform, main);

  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  if (window == nullptr) return 1;
  DeviceScreenItem* screen = findScreen(window->contentItem());
  if (screen == nullptr) return 1;

  // Render-thread CPU from the start of each sync to the end of the swap.
  std::mutex renderMutex;
  double renderCPU = 0;
  std::uint64_t swaps = 0;
  thread_local double syncStart = 0;
  QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [] { syncStart = threadCPU(); },
                   Qt::DirectConnection);
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        std::lock_guard lock(renderMutex);
        renderCPU += threadCPU() - syncStart;
        ++swaps;
      }, Qt::DirectConnection);
  bool first = true;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!first || screen->takeTiming().framesDrawn == 0) return;
        first = false;
        std::printf("first frame on screen: %.0f ms after start\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      }, Qt::QueuedConnection);

  device.picture()->listen(*controller);
  if (controller->start("A", false)) return 1;

  double mainCPUStart = 0;
  QTimer::singleShot(1000, [&] {  // settle, then measure
    screen->takeTiming();
    std::lock_guard lock(renderMutex);
    renderCPU = 0;
    swaps = 0;
    mainCPUStart = threadCPU();
  });
  QTimer::singleShot(int(1000 + seconds * 1000), [&] {
    const double mainCPU = threadCPU() - mainCPUStart;
    const auto timing = screen->takeTiming();
    std::lock_guard lock(renderMutex);
    const double drawn = double(timing.framesDrawn);
    std::printf("%s, %s renderer, %s loop: %.1f frames/s presented (%.1f swaps/s), source 60\n",
                nv12 ? "NV12" : "BGRA", window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "OpenGL",
                qEnvironmentVariable("QSG_RENDER_LOOP", QStringLiteral("default")).toUtf8().constData(),
                drawn / seconds, double(swaps) / seconds);
    std::printf("arrival to render end: median %.2f ms, p95 %.2f ms\n", percentile(timing.arrivalToShown, 0.5) * 1e3,
                percentile(timing.arrivalToShown, 0.95) * 1e3);
    std::printf("CPU per shown frame: GUI thread %.2f ms, render thread %.2f ms (scaling %.2f ms of it)\n",
                mainCPU / drawn * 1e3, renderCPU / drawn * 1e3, percentile(timing.prepareCPU, 0.5) * 1e3);
    controller->stop();
    QGuiApplication::quit();
  });
  const int result = QGuiApplication::exec();
  LivePicture::stopListening(*controller);
  return result;
}
