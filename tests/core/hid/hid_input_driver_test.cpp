#include "core/hid/hid_input_driver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <variant>
#include <vector>

#include "core/hid/hid_report_map.hpp"
#include "core/runtime/app_identity.hpp"
#include "tests/core/hid/hid_test_support.hpp"

namespace vantel {
namespace {

struct Pause {
  double seconds;
  bool operator==(const Pause&) const = default;
};
void PrintTo(const Pause& pause, std::ostream* os) { *os << "pause " << pause.seconds; }

using Event = std::variant<HIDReport, Pause>;

// Records reports and pauses in the order the driver's queue produces them; nothing sleeps.
struct Recorder {
  std::mutex mutex;
  std::vector<Event> events;

  void add(Event event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::vector<Event> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

std::unique_ptr<HIDInputDriver> makeDriver(Recorder& recorder) {
  return std::make_unique<HIDInputDriver>(
      AppIdentity::queueLabel("hid"), [&recorder](const HIDReport& r) { recorder.add(r); },
      [&recorder](double seconds) { recorder.add(Pause{seconds}); });
}

Event keyboard(const char* hex) { return report(HIDReportID::keyboard, hex); }
Event mouse(const char* hex) { return report(HIDReportID::mouse, hex); }
Event pointer(const char* hex) { return report(HIDReportID::absolutePointer, hex); }
Event consumer(const char* hex) { return report(HIDReportID::consumer, hex); }

TEST(HIDInputDriver, ProducesExactReportsAndPauses) {
  struct Case {
    const char* what;
    std::function<void(HIDInputDriver&)> setUp;  // its reports are not checked
    std::function<void(HIDInputDriver&)> act;
    std::vector<Event> expected;
  };
  const auto nothing = [](HIDInputDriver&) {};
  const auto holdButton = [](HIDInputDriver& d) { d.touchDown(0, 0); };
  const Case cases[] = {
      {"tap", nothing, [](HIDInputDriver& d) { d.tap(0.25, 0.75, 0.1); },
       {pointer("00 00 20 FF 5F"), Pause{0.06}, mouse("01 00 00 00 00"), Pause{0.1}, pointer("01 00 20 FF 5F"),
        Pause{0.03}, mouse("00 00 00 00 00")}},
      {"press, drag, release", nothing,
       [](HIDInputDriver& d) {
         d.touchDown(0.5, 0.5);
         d.touchMove(1.0, 0.0);
         d.touchUp(1.0, 0.0);
       },
       {pointer("00 00 40 00 40"), Pause{0.06}, mouse("01 00 00 00 00"), pointer("01 FF 7F 00 00"),
        pointer("01 FF 7F 00 00"), Pause{0.03}, mouse("00 00 00 00 00")}},
      {"hover carries no button", nothing, [](HIDInputDriver& d) { d.hover(0.5, 1.0); }, {pointer("00 00 40 FF 7F")}},
      {"a slower step stretches every phase", [](HIDInputDriver& d) { d.setStep(0.05); },
       [](HIDInputDriver& d) { d.tap(0, 0, 0); },
       {pointer("00 00 00 00 00"), Pause{0.1}, mouse("01 00 00 00 00"), Pause{0}, pointer("01 00 00 00 00"),
        Pause{0.05}, mouse("00 00 00 00 00")}},
      {"scroll nothing", nothing, [](HIDInputDriver& d) { d.scroll(0, 0); }, {}},
      {"scroll clamped, button down", holdButton, [](HIDInputDriver& d) { d.scroll(-300, 2); },
       {mouse("01 00 00 81 02")}},
      {"scroll, button up", nothing, [](HIDInputDriver& d) { d.scroll(3, -4); }, {mouse("00 00 00 03 FC")}},
      {"key tap", nothing, [](HIDInputDriver& d) { d.keyTap(0x04); },
       {keyboard("00 00 04 00 00 00 00 00"), Pause{0.03}, keyboard("00 00 00 00 00 00 00 00")}},
      {"key tap keeps a held modifier", [](HIDInputDriver& d) { d.key(0xE1, true); },
       [](HIDInputDriver& d) { d.toggleKey(0x39); },
       {keyboard("02 00 39 00 00 00 00 00"), Pause{0.03}, keyboard("02 00 00 00 00 00 00 00")}},
      {"key tap of a held key", [](HIDInputDriver& d) { d.key(0x04, true); },
       [](HIDInputDriver& d) { d.keyTap(0x04); }, {}},
      {"key tap of usage 0", nothing, [](HIDInputDriver& d) { d.keyTap(0); }, {}},
      {"key 0", nothing, [](HIDInputDriver& d) { d.key(0, true); }, {}},
      {"key press and release", nothing,
       [](HIDInputDriver& d) {
         d.key(0xE0, true);
         d.key(0x06, true);
         d.key(0x06, true);
         d.key(0x06, false);
         d.key(0xE0, false);
       },
       {keyboard("01 00 00 00 00 00 00 00"), keyboard("01 00 06 00 00 00 00 00"), keyboard("01 00 00 00 00 00 00 00"),
        keyboard("00 00 00 00 00 00 00 00")}},
      {"seven keys", [](HIDInputDriver& d) { for (std::uint8_t u = 4; u <= 9; ++u) d.key(u, true); },
       [](HIDInputDriver& d) {
         d.key(10, true);
         d.key(4, false);
       },
       {keyboard("00 00 05 06 07 08 09 0A")}},
      {"consumer key", nothing, [](HIDInputDriver& d) { d.consumer(ConsumerUsage::volumeUp); },
       {consumer("E9 00"), Pause{0.08}, consumer("00 00"), Pause{0.03}}},
      {"release all, nothing held", nothing, [](HIDInputDriver& d) { d.releaseAll(); }, {}},
      {"release all",
       [](HIDInputDriver& d) {
         d.key(0xE1, true);
         d.key(0x04, true);
         d.touchDown(0.1, 0.1);
       },
       [](HIDInputDriver& d) {
         d.releaseAll();
         d.releaseAll();
         d.hover(0, 0);
       },
       {keyboard("00 00 00 00 00 00 00 00"), mouse("00 00 00 00 00"), pointer("00 00 00 00 00")}},
      {"release all, button only", holdButton, [](HIDInputDriver& d) { d.releaseAll(); },
       {mouse("00 00 00 00 00")}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto driver = makeDriver(recorder);
    c.setUp(*driver);
    driver->flush();
    recorder.take();
    c.act(*driver);
    driver->flush();
    EXPECT_EQ(recorder.take(), c.expected) << c.what;
  }
}

// Typed text: the keys held by the shortcut that started it go up, each stroke has exactly
// its own modifiers, and the end leaves nothing down. A stop set during a stroke lets that
// stroke finish its release and skips the rest.
TEST(HIDInputDriver, TypesStrokesWithTheirOwnModifiersUntilStopped) {
  const std::vector<KeyStroke> strokes{{0x02, 0x0B}, {0x00, 0x0C}, {0x40, 0x1F}};
  Recorder recorder;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  int pauses = 0;
  HIDInputDriver driver(
      AppIdentity::queueLabel("hid"), [&recorder](const HIDReport& r) { recorder.add(r); },
      [&](double seconds) {
        recorder.add(Pause{seconds});
        if (++pauses == 2) stop->store(true);
      });
  std::vector<std::size_t> done;
  driver.key(0xE0, true);
  driver.key(0xE1, true);
  driver.key(0x04, true);
  driver.flush();
  recorder.take();
  driver.type(strokes, nullptr, [&](std::size_t typed) { done.push_back(typed); });
  driver.flush();
  EXPECT_EQ(recorder.take(),
            (std::vector{keyboard("03 00 00 00 00 00 00 00"), keyboard("02 00 00 00 00 00 00 00"),
                         keyboard("02 00 0B 00 00 00 00 00"), Event{Pause{0.03}}, keyboard("02 00 00 00 00 00 00 00"),
                         keyboard("00 00 00 00 00 00 00 00"), keyboard("00 00 0C 00 00 00 00 00"), Event{Pause{0.03}},
                         keyboard("00 00 00 00 00 00 00 00"), keyboard("40 00 00 00 00 00 00 00"),
                         keyboard("40 00 1F 00 00 00 00 00"), Event{Pause{0.03}}, keyboard("40 00 00 00 00 00 00 00"),
                         keyboard("00 00 00 00 00 00 00 00")}));

  pauses = 0;
  stop->store(false);
  driver.type(strokes, stop, [&](std::size_t typed) { done.push_back(typed); });
  driver.key(0x05, true);  // asked for during the typing: after it
  driver.flush();
  EXPECT_EQ(recorder.take(),
            (std::vector{keyboard("02 00 00 00 00 00 00 00"), keyboard("02 00 0B 00 00 00 00 00"), Event{Pause{0.03}},
                         keyboard("02 00 00 00 00 00 00 00"), keyboard("00 00 00 00 00 00 00 00"),
                         keyboard("00 00 0C 00 00 00 00 00"), Event{Pause{0.03}}, keyboard("00 00 00 00 00 00 00 00"),
                         keyboard("00 00 05 00 00 00 00 00")}));
  EXPECT_EQ(done, (std::vector<std::size_t>{3, 2}));
}

TEST(HIDInputDriver, ProducesOnItsOwnLabelledQueue) {
  std::vector<bool> onQueue;
  const HIDInputDriver* self = nullptr;
  HIDInputDriver driver(
      AppIdentity::queueLabel("hid"), [&](const HIDReport&) { onQueue.push_back(self->queue().isCurrent()); },
      [&](double) { onQueue.push_back(self->queue().isCurrent()); });
  self = &driver;
  EXPECT_EQ(driver.queue().label(), "app.vantel.Vantel.hid");
  EXPECT_EQ(driver.step(), 0.03);
  EXPECT_EQ(driver.consumerHold(), 0.08);
  driver.tap(0.5, 0.5, 0.01);
  driver.flush();
  EXPECT_EQ(onQueue, std::vector<bool>(7, true));
}

TEST(HIDInputDriver, WorkSubmittedBeforeDestructionIsStillProduced) {
  Recorder recorder;
  auto driver = makeDriver(recorder);
  driver->key(0x04, true);
  driver->releaseAll();
  driver.reset();
  EXPECT_EQ(recorder.take(), (std::vector{keyboard("00 00 04 00 00 00 00 00"), keyboard("00 00 00 00 00 00 00 00")}));
}

// Each thread hovers over its own run of x positions and presses a consumer key now and then;
// its reports must come out in its own order, and each multi-report request unbroken.
TEST(HIDInputDriver, CallsFromSeveralThreadsAreProducedInSubmissionOrder) {
  constexpr int threads = 6, perThread = 300;
  Recorder recorder;
  auto driver = makeDriver(recorder);
  std::vector<int> seenAfterFlush(threads, -1);
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        driver->hover((t * perThread + i + 1) / double(HIDReportMap::absoluteMax), 0);
        if (i % 50 == 0) driver->consumer(ConsumerUsage::home);
      }
      driver->flush();
      int seen = 0;
      std::lock_guard lock(recorder.mutex);
      for (const auto& e : recorder.events) {
        if (auto* r = std::get_if<HIDReport>(&e); r && r->id() == HIDReportID::absolutePointer) {
          const int position = r->bytes()[1] | (r->bytes()[2] << 8);
          seen += (position - 1) / perThread == t;
        }
      }
      seenAfterFlush[t] = seen;
    });
  }
  for (auto& caller : callers) caller.join();
  driver->flush();
  const auto events = recorder.take();

  EXPECT_EQ(seenAfterFlush, std::vector<int>(threads, perThread)) << "flush waits for the caller's own work";
  std::vector<int> next(threads, 0);
  const std::vector<Event> press{consumer("23 02"), Pause{0.08}, consumer("00 00"), Pause{0.03}};
  int presses = 0;
  for (std::size_t i = 0; i < events.size();) {
    if (events[i] == press[0]) {
      ASSERT_LE(i + press.size(), events.size());
      EXPECT_EQ(std::vector<Event>(events.begin() + i, events.begin() + i + press.size()), press) << i;
      i += press.size();
      ++presses;
      continue;
    }
    const auto& r = std::get<HIDReport>(events[i++]);
    ASSERT_EQ(r.id(), HIDReportID::absolutePointer);
    const int position = (r.bytes()[1] | (r.bytes()[2] << 8)) - 1;
    const int t = position / perThread;
    EXPECT_EQ(position % perThread, next[t]++) << "thread " << t;
  }
  EXPECT_EQ(next, std::vector<int>(threads, perThread));
  EXPECT_EQ(presses, threads * perThread / 50);
}

}  // namespace
}  // namespace vantel
