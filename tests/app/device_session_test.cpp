#include "app/device_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/runtime/log.hpp"
#include "tests/app/session_world.hpp"

namespace vantel {
namespace {

using testing_support::ScreenPhone;
using testing_support::SessionWorld;

Bytes pointerReport(double x, double y, std::uint8_t buttons) {
  const auto r = HIDReport::pointer(x, y, buttons);
  return Bytes(r.bytes().begin(), r.bytes().end());
}

class BluetoothSession : public testing::Test {
 protected:
  void SetUp() override {
    world.start();
    world.plug("00008110-000A1B2C3D4E5F60", screen);
    world.settle();
    ASSERT_NE(world.model->session().get(), nullptr);
    stateSubscription =
        world.session().control().subscribe(world.loop, [this](const ControlState& s) { states.push_back(s); });
  }
  void pairPhone() {
    screen->attach(world.pair(1));
    world.settle();
  }
  std::vector<Bytes> reports(HIDReportID kind) { return screen->phone().reports(kind); }

  SessionWorld world;
  std::shared_ptr<ScreenPhone> screen = std::make_shared<ScreenPhone>(320, 692);
  std::vector<ControlState> states;
  Subscription stateSubscription;
};

TEST_F(BluetoothSession, ComesUpLiveAndReadyOncePairedThenCalibrates) {
  DeviceSession& session = world.session();
  EXPECT_EQ(session.name(), "iPhone de Lou");
  world.advance(0.2);
  EXPECT_EQ(session.video().get(), VideoState::live());
  EXPECT_EQ(session.videoSize().get(), (CGSize{320, 692}));
  EXPECT_EQ(session.control().get(),
            ControlState::off("Vidéo seule. Cliquez sur « Associer » pour contrôler l'iPhone."));

  pairPhone();
  EXPECT_EQ(session.control().get(), ControlState::ready());
  ASSERT_GE(states.size(), 2U);
  EXPECT_NE(std::find(states.begin(), states.end(),
                      ControlState::connecting("Associez l'iPhone : Réglages > Bluetooth > « Bureau de Lou »."))
                , states.end());
  EXPECT_EQ(session.deviceSize().get(), (CGSize{0, 0}));

  // Ready schedules a run 0.5 s later; it starts there and does not run twice.
  const Instant readyAt = world.loop.now();
  world.advance(0.45);
  EXPECT_FALSE(session.lastCalibration());
  world.advance(0.1);
  ASSERT_TRUE(session.lastCalibration());
  EXPECT_LE(*session.lastCalibration() - readyAt, toDuration(0.55));
  world.advance(2);
  EXPECT_FALSE(session.calibrating().get());
  EXPECT_EQ(session.orientation().get(), PanelOrientation::upright);
}

// A device that stops delivering on its own (an unplugged phone, a phone that refuses its
// stream) shows the platform's sentence as the video's failure; control is left as it was.
TEST_F(BluetoothSession, AStreamThatEndsOnItsOwnShowsThePlatformsSentence) {
  DeviceSession& session = world.session();
  world.advance(0.2);
  ASSERT_EQ(session.video().get(), VideoState::live());
  const auto control = session.control().get();
  world.capture->failRunningSessions("Déverrouillez l'iPhone et touchez « Se fier »");
  world.settle();
  EXPECT_EQ(session.video().get(), VideoState::failed("Déverrouillez l'iPhone et touchez « Se fier »"));
  EXPECT_EQ(session.control().get(), control);
}

TEST_F(BluetoothSession, PressWhileNotReadyNudgesTheBannerAndSendsNothingButTheRelease) {
  DeviceSession& session = world.session();
  screen->attach(world.radio->connect(phoneIdentifier(7)));  // never paired
  world.advance(0.2);
  session.pointerDown({0.5, 0.5});
  world.settle();
  EXPECT_TRUE(session.bannerNudge().get());
  world.advance(0.2);
  EXPECT_TRUE(session.bannerNudge().get());
  world.advance(0.05);
  EXPECT_FALSE(session.bannerNudge().get());

  pairPhone();
  world.loop.advance(0.01);
  session.pointerUp({0.5, 0.5});  // the release of a press made before pairing still goes out
  world.settle();
  ASSERT_FALSE(reports(HIDReportID::absolutePointer).empty());
  EXPECT_EQ(reports(HIDReportID::absolutePointer).back(), pointerReport(0.5, 0.5, 0));
}

TEST_F(BluetoothSession, PointsAreTurnedIntoThePanelsAxes) {
  world.defaults.set(SettingsKey::autoOrientation, false);
  world.defaults.set(SettingsKey::pointerOrientationPortrait, std::string("topRight"));
  pairPhone();
  screen->setSize(321, 692);
  world.advance(0.3);  // a new frame size restores the stored orientation
  DeviceSession& session = world.session();
  ASSERT_EQ(session.orientation().get(), PanelOrientation::topRight);
  session.pointerDown({0.25, 0.1});
  world.settle();
  EXPECT_EQ(reports(HIDReportID::absolutePointer).back(), pointerReport(0.1, 0.75, 0));
  const Bytes mouseDown{1, 0, 0, 0, 0};
  EXPECT_EQ(reports(HIDReportID::mouse).back(), mouseDown);
  session.pointerDragged({0.5, 0.5});
  world.settle();
  EXPECT_EQ(reports(HIDReportID::absolutePointer).back(), pointerReport(0.5, 0.5, 1));
  session.pointerUp({1, 1});
  world.settle();
  const Bytes mouseUp{0, 0, 0, 0, 0};
  EXPECT_EQ(reports(HIDReportID::absolutePointer).back(), pointerReport(1, 0, 1));
  EXPECT_EQ(reports(HIDReportID::mouse).back(), mouseUp);
}

TEST_F(BluetoothSession, KeysScrollAndButtonsReachThePhone) {
  pairPhone();
  DeviceSession& session = world.session();
  const auto baseline = reports(HIDReportID::keyboard).size();
  const auto keyboard = [&] {
    const auto all = reports(HIDReportID::keyboard);
    return std::vector<Bytes>(all.begin() + std::ptrdiff_t(baseline), all.end());
  };
  // Caps Lock on, then off: one tap each time.
  session.modifiersChanged(57, 0x010000);
  session.modifiersChanged(57, 0);
  world.settle();
  const Bytes caps{0, 0, 0x39, 0, 0, 0, 0, 0}, none(8, 0);
  EXPECT_EQ(keyboard(), (std::vector<Bytes>{caps, none, caps, none}));
  // Left Shift down and up; a key without a usage (Fn, 63) is ignored.
  session.modifiersChanged(56, 0x020002);
  session.modifiersChanged(63, 0x800000);
  session.modifiersChanged(56, 0);
  world.settle();
  const Bytes shift{0x02, 0, 0, 0, 0, 0, 0, 0};
  const auto typed = keyboard();
  EXPECT_EQ(std::vector<Bytes>(typed.end() - 2, typed.end()), (std::vector<Bytes>{shift, none}));

  world.defaults.set(SettingsKey::invertScroll, true);
  session.scroll(0, 30, true);  // 2.5 ticks: two now, half a tick kept
  session.scroll(0, 6, true);
  world.settle();
  const auto mouse = reports(HIDReportID::mouse);
  ASSERT_GE(mouse.size(), 2U);
  EXPECT_EQ(mouse[mouse.size() - 2], (Bytes{0, 0, 0, 0xFE, 0}));
  EXPECT_EQ(mouse.back(), (Bytes{0, 0, 0, 0xFF, 0}));

  const auto consumerBefore = reports(HIDReportID::consumer).size();
  session.home();
  session.lock();
  session.volumeUp();
  session.volumeDown();
  world.settle();
  const auto consumer = reports(HIDReportID::consumer);
  std::vector<Bytes> presses;
  for (auto i = consumerBefore; i < consumer.size(); ++i) {
    if (consumer[i] != Bytes{0, 0}) presses.push_back(consumer[i]);
  }
  EXPECT_EQ(presses, (std::vector<Bytes>{{0x23, 0x02}, {0x30, 0x00}, {0xE9, 0x00}, {0xEA, 0x00}}));
}

TEST_F(BluetoothSession, StopReleasesWhatIsHeldAndKeepsThePeripheral) {
  pairPhone();
  DeviceSession& session = world.session();
  session.bluetooth().driver().key(0x04, true);
  session.modifiersChanged(56, 0x020002);
  session.pointerDown({0.3, 0.3});
  world.settle();
  world.model->select({"other", "Autre"});  // stops the session
  world.settle();
  EXPECT_EQ(reports(HIDReportID::keyboard).back(), Bytes(8, 0));
  EXPECT_EQ(reports(HIDReportID::mouse).back(), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(world.model->bluetooth().status().get().state, BLEHIDStatus::State::ready());
  EXPECT_EQ(world.model->session().get()->deviceID(), "other");
}

TEST_F(BluetoothSession, CalibrationFindsEveryPanelOrientationInBothPostures) {
  pairPhone();
  world.advance(2);  // the run scheduled by readiness
  DeviceSession& session = world.session();
  for (const bool landscape : {false, true}) {
    if (landscape) {
      screen->setSize(692, 320);
      world.advance(2.5);  // the turn schedules its own run
    }
    for (const PanelOrientation panel : PanelOrientations::allCases) {
      SCOPED_TRACE(std::string(PanelOrientations::rawValue(panel)) + (landscape ? " landscape" : " portrait"));
      screen->setPanel(panel);
      auto run = session.calibrate(true);
      world.advance(1.5);
      ASSERT_TRUE(run.isDone());
      EXPECT_EQ(session.orientation().get(), panel);
      EXPECT_EQ(world.model->settings().orientation(landscape), panel);
      EXPECT_EQ(session.toast().get(), std::optional<std::string>("Orientation du pointeur détectée"));
    }
  }
}

TEST_F(BluetoothSession, HiddenPointerIsInconclusive) {
  pairPhone();
  world.advance(2);
  LogCapture log;
  screen->setPointerVisible(false);
  world.session().calibrate(true);
  world.advance(1.5);
  EXPECT_EQ(world.session().toast().get(),
            std::optional<std::string>("Pointeur non détecté : AssistiveTouch est-il activé ?"));
  EXPECT_TRUE(log.contains("Orientation calibration inconclusive, keeping upright"));
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.message.rfind("Calibration scores: ", 0) == 0; }),
            1);
  EXPECT_FALSE(world.session().calibrating().get());
}

TEST_F(BluetoothSession, CalibrationRefusesWithoutPairingAndPausesInput) {
  world.advance(0.3);
  DeviceSession& session = world.session();
  session.calibrate(true);
  world.settle();
  EXPECT_EQ(session.toast().get(), std::optional<std::string>("Associez l'iPhone pour détecter l'orientation"));
  EXPECT_FALSE(session.lastCalibration());

  pairPhone();
  world.advance(0.6);  // the automatic run is under way
  ASSERT_TRUE(session.calibrating().get());
  const auto before = reports(HIDReportID::absolutePointer).size();
  const auto buttonsBefore = reports(HIDReportID::mouse).size();
  session.pointerDown({0.9, 0.9});
  session.pointerHover({0.9, 0.9});
  world.settle();
  EXPECT_EQ(reports(HIDReportID::absolutePointer).size(), before);
  // The release of a press the run held back moves nothing either; the click goes out after.
  session.pointerUp({0.9, 0.9});
  world.settle();
  EXPECT_EQ(reports(HIDReportID::absolutePointer).size(), before);
  EXPECT_EQ(reports(HIDReportID::mouse).size(), buttonsBefore);
}

// What the phone did with the pointer: its positions in the panel's axes while the button was
// down, and how many times the button went down.
struct PressTrace {
  std::vector<CGPoint> pressedAt;
  int presses = 0;
};

PressTrace pressTrace(Phone& phone) {
  // Reports of the two kinds arrive in order on one central; the button state travels in
  // both, so the absolute-pointer reports are enough to follow it.
  PressTrace trace;
  bool down = false;
  for (const auto& r : phone.reports(HIDReportID::absolutePointer)) {
    const bool pressed = r[0] & 1;
    if (pressed && !down) ++trace.presses;
    down = pressed;
    if (pressed) {
      const double max = HIDReportMap::absoluteMax;
      trace.pressedAt.push_back({(r[1] | (r[2] << 8)) / max, (r[3] | (r[4] << 8)) / max});
    }
  }
  return trace;
}

// A click during a run once made the run inconclusive, or made it store the orientation the
// click's spots suggested. Now the run finds the panel, and the click lands after it, turned
// the way the run found.
TEST_F(BluetoothSession, AClickDuringARunWaitsForItsEndAndLandsInTheFoundOrientation) {
  screen->setPanel(PanelOrientation::topRight);
  pairPhone();
  DeviceSession& session = world.session();
  world.advance(0.6);
  ASSERT_TRUE(session.calibrating().get());
  // Two clicks near the spots an upside-down panel would light up, then a third click.
  for (const CGPoint at : {CGPoint{0.8, 0.75}, CGPoint{0.2, 0.25}, CGPoint{0.3, 0.6}}) {
    session.pointerDown(at);
    world.advance(0.1);
    session.pointerUp(at);
    world.advance(0.1);
  }
  EXPECT_EQ(pressTrace(screen->phone()).presses, 0);
  world.advance(1.5);
  ASSERT_FALSE(session.calibrating().get());
  EXPECT_EQ(session.orientation().get(), PanelOrientation::topRight);
  EXPECT_EQ(world.model->settings().orientation(false), PanelOrientation::topRight);
  // The last click made during the run, and only it, went out once the run was over.
  const auto trace = pressTrace(screen->phone());
  EXPECT_EQ(trace.presses, 1);
  const CGPoint expected = PanelOrientations::panelPoint(PanelOrientation::topRight, {0.3, 0.6});
  for (const CGPoint p : trace.pressedAt) {
    EXPECT_NEAR(p.x, expected.x, 1e-3);
    EXPECT_NEAR(p.y, expected.y, 1e-3);
  }
  EXPECT_FALSE(screen->phone().reports(HIDReportID::mouse).empty());
  EXPECT_EQ(screen->phone().reports(HIDReportID::mouse).back(), (Bytes{0, 0, 0, 0, 0}));
}

// A run that fell due while the button was held turned the held press into a drag across the
// probes. It now waits for the release, whether due by itself or asked for.
TEST_F(BluetoothSession, ARunDueWhileAPressIsLiveStartsOnTheRelease) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "automatic");
    SessionWorld local;
    local.start();
    auto phone = std::make_shared<ScreenPhone>(320, 692);
    local.plug("00008110-000A1B2C3D4E5F60", phone);
    local.settle();
    phone->setPanel(PanelOrientation::topLeft);
    phone->attach(local.pair(1));
    local.settle();
    DeviceSession& session = local.session();
    session.pointerDown({0.4, 0.4});  // the automatic run is due 0.5 s after pairing
    if (asked) session.calibrate(true);
    local.advance(1.5);
    EXPECT_FALSE(session.calibrating().get());
    EXPECT_FALSE(session.lastCalibration());
    const CGPoint pressed = PanelOrientations::panelPoint(PanelOrientation::upright, {0.4, 0.4});
    for (const CGPoint p : pressTrace(phone->phone()).pressedAt) {
      EXPECT_NEAR(p.x, pressed.x, 1e-3);
      EXPECT_NEAR(p.y, pressed.y, 1e-3);
    }
    session.pointerUp({0.4, 0.4});
    const Instant releasedAt = local.loop.now();
    local.settle();
    ASSERT_TRUE(session.lastCalibration());
    EXPECT_EQ(*session.lastCalibration(), releasedAt);
    local.advance(1.5);
    EXPECT_EQ(session.orientation().get(), PanelOrientation::topLeft);
    EXPECT_EQ(pressTrace(phone->phone()).presses, 1);
    EXPECT_EQ(session.toast().get(),
              asked ? std::optional<std::string>("Orientation du pointeur détectée") : std::nullopt);
  }
}

TEST_F(BluetoothSession, CalibrationDelaysFollowTheVideoSize) {
  world.defaults.set(SettingsKey::pointerOrientationLandscape, std::string("topLeft"));
  pairPhone();
  world.advance(2);
  screen->setPointerVisible(false);  // runs stay inconclusive and store nothing
  DeviceSession& session = world.session();
  std::vector<Instant> sizeChanges;
  auto subscription = session.videoSize().subscribe(world.loop, [&](const CGSize&) {
    sizeChanges.push_back(world.loop.now());
  });
  world.settle();
  struct Case {
    std::int32_t width, height;
    double expected;
  };
  // Same posture 0.8 s; a turn 1.2 s and the turned posture's stored orientation at once.
  for (const Case c : {Case{692, 320, 1.2}, Case{700, 320, 0.8}, Case{320, 692, 1.2}}) {
    SCOPED_TRACE(c.width);
    screen->setSize(c.width, c.height);
    const auto seen = sizeChanges.size();
    while (sizeChanges.size() == seen) world.advance(0.05);
    EXPECT_EQ(session.orientation().get(),
              c.width > c.height ? PanelOrientation::topLeft : PanelOrientation::upright);
    const Instant changedAt = sizeChanges.back();
    world.advance(c.expected + 0.5);
    ASSERT_TRUE(session.lastCalibration());
    EXPECT_EQ(*session.lastCalibration() - changedAt, toDuration(c.expected));
    world.advance(1.5);
  }

  // Two size changes 0.3 s apart leave one run, timed from the second.
  LogCapture log;
  screen->setSize(330, 700);
  world.advance(0.3);
  screen->setSize(340, 710);
  world.advance(0.15);
  const Instant second = sizeChanges.back();
  world.advance(3);
  EXPECT_EQ(*session.lastCalibration() - second, toDuration(0.8));
  int runs = 0;
  for (const auto& line : log.lines()) runs += line.message.rfind("Calibration scores:", 0) == 0;
  EXPECT_EQ(runs, 1);
}

TEST_F(BluetoothSession, PointerEnteringRecalibratesOnlyAfterTwentySeconds) {
  pairPhone();
  world.advance(2);
  DeviceSession& session = world.session();
  const Instant first = *session.lastCalibration();
  world.advance(15);
  session.pointerEntered();
  world.advance(1);
  EXPECT_EQ(*session.lastCalibration(), first);
  world.advance(9);  // 25 s after the last run
  session.pointerEntered();
  const Instant enteredAt = world.loop.now();
  world.advance(0.5);
  EXPECT_EQ(*session.lastCalibration() - enteredAt, toDuration(0.1));
}

TEST(SessionStart, RefusedCameraStartsNoControlAndCaptureFailureStillDoes) {
  SessionWorld refused;
  refused.capture->setAuthorizationStatus(AuthorizationStatus::notDetermined);
  refused.capture->setAccessAnswer(false);
  refused.start();
  refused.capture->plug({"A", "iPhone"}, SimVideo{});
  refused.settle();
  EXPECT_EQ(refused.session().video().get(),
            VideoState::failed("Accès à la vidéo refusé : ce compte doit faire partie du groupe « video »."));
  EXPECT_EQ(refused.session().control().get(), ControlState::connecting("Connexion USB…"));

  SessionWorld failing;
  failing.capture->setDeviceInputError("périphérique occupé");
  failing.start();
  failing.capture->plug({"A", "iPhone"}, SimVideo{});
  failing.settle();
  EXPECT_EQ(failing.session().video().get(), VideoState::failed("Impossible de démarrer la vidéo : périphérique occupé"));
  EXPECT_EQ(failing.session().control().get(),
            ControlState::off("Vidéo seule. Cliquez sur « Associer » pour contrôler l'iPhone."));
}

// A capture that fails once running (a device another program holds, a stream that breaks)
// shows its cause: before the first frame as a start failure, after it as a stop.
TEST(SessionStart, ACaptureThatFailsWhileRunningShowsItsCause) {
  struct Case {
    bool afterFirstFrame;
    std::string expected;
  };
  const Case cases[] = {
      {false, "Impossible de démarrer la vidéo : la source vidéo /dev/video2 est occupée par un autre programme"},
      {true, "La vidéo s'est arrêtée : la source vidéo /dev/video2 est occupée par un autre programme"},
  };
  for (const auto& c : cases) {
    SessionWorld world;
    world.start();
    auto screen = std::make_shared<ScreenPhone>(320, 692);
    auto device = world.plug("A", screen);
    if (!c.afterFirstFrame) device->setFailure("la source vidéo /dev/video2 est occupée par un autre programme");
    world.settle();
    world.advance(0.3);
    if (c.afterFirstFrame) {
      ASSERT_EQ(world.session().video().get(), VideoState::live());
      device->setFailure("la source vidéo /dev/video2 est occupée par un autre programme");
      world.advance(0.3);
    }
    EXPECT_EQ(world.session().video().get(), VideoState::failed(c.expected));
  }
}

TEST_F(BluetoothSession, QuarterTurnsGoRoundAndAreStored) {
  world.advance(0.3);
  DeviceSession& session = world.session();
  const PanelOrientation expected[] = {PanelOrientation::topRight, PanelOrientation::upsideDown,
                                       PanelOrientation::topLeft, PanelOrientation::upright};
  for (const PanelOrientation turned : expected) {
    session.rotatePointer();
    EXPECT_EQ(session.orientation().get(), turned);
    EXPECT_EQ(world.model->settings().orientation(false), turned);
    EXPECT_EQ(session.toast().get(), std::optional<std::string>("Pointeur tourné d'un quart de tour"));
  }
}

TEST_F(BluetoothSession, ToastsReplaceAndClearByTheirOwnClock) {
  DeviceSession& session = world.session();
  session.showToast("Un");
  world.loop.advance(1);
  session.showToast("Deux");
  EXPECT_EQ(session.toast().get(), std::optional<std::string>("Deux"));
  world.loop.advance(2.49);
  EXPECT_EQ(session.toast().get(), std::optional<std::string>("Deux"));
  world.loop.advance(0.02);
  EXPECT_EQ(session.toast().get(), std::nullopt);

  session.showToast("Même");
  world.loop.advance(1);
  session.showToast("Même");
  world.loop.advance(1.51);  // 2.51 s after the first showing
  EXPECT_EQ(session.toast().get(), std::nullopt);
}

// A platform that decodes the video itself reports its counters: the session keeps the latest
// for the window, and says once that decoding fell behind, however often it does again.
TEST_F(BluetoothSession, DecodingCountersReachTheSessionAndAFallBehindIsToldOnce) {
  DeviceSession& session = world.session();
  world.advance(0.3);
  EXPECT_EQ(session.decoding().get(), std::nullopt);
  std::vector<std::string> toasts;
  auto watch = session.toast().subscribe(world.loop, [&](const std::optional<std::string>& toast) {
    if (toast) toasts.push_back(*toast);
  });

  const DecodingStats keepingUp{.received = 60, .decoded = 59, .mostQueued = 2};
  world.capture->reportDecoding(keepingUp);
  world.settle();
  EXPECT_EQ(session.decoding().get(), keepingUp);
  EXPECT_TRUE(toasts.empty());

  DecodingStats behind{.received = 200, .decoded = 150, .skipped = 10, .fellBehind = 1, .mostQueued = 30,
                       .waitingForKeyFrame = true};
  world.capture->reportDecoding(behind);
  world.settle();
  behind.fellBehind = 2;
  world.capture->reportDecoding(behind);
  world.loop.advance(5);
  EXPECT_EQ(session.decoding().get(), behind);
  EXPECT_EQ(toasts, std::vector<std::string>{DeviceSession::decodingFellBehind});
  EXPECT_EQ(session.toast().get(), std::nullopt);

  // Counters of a stream stopped are not this session's any more.
  session.stop();
  world.capture->reportDecoding(DecodingStats{.received = 1});
  world.settle();
  EXPECT_EQ(session.decoding().get(), behind);
}

class Screenshots : public BluetoothSession {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(Screenshots, NeverOverwriteAFileAndSayWhatHappened) {
  DeviceSession& session = world.session();
  world.advance(0.2);
  const auto folder = world.pictures();
  const std::string name = "Vantel 2025-03-14 à 09.05.07";
  session.screenshot();
  world.settle();
  session.screenshot();
  world.settle();
  {
    std::ofstream(folder / (name + " (3).png")) << "earlier";
  }
  session.screenshot();
  world.settle();
  for (const std::string& file : {name + ".png", name + " (2).png", name + " (4).png"}) {
    std::ifstream in(folder / file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto image = TestFrames::decodePNG(bytes);
    ASSERT_TRUE(image) << file;
    EXPECT_EQ(image->width, 320);
  }
  std::ifstream earlier(folder / (name + " (3).png"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
  EXPECT_EQ(session.toast().get(), std::optional<std::string>("Capture enregistrée : " + name + " (4).png"));
  EXPECT_EQ(world.revealed.back(), (folder / (name + " (4).png")).string());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 4U);  // no temporary file left behind
}

TEST_F(Screenshots, WithoutAFrameOrAFolderSayWhy) {
  SessionWorld empty;
  empty.start();
  empty.capture->plug({"A", "iPhone"}, SimVideo{0, {}});
  empty.settle();
  empty.session().screenshot();
  empty.settle();
  EXPECT_EQ(empty.session().toast().get(),
            std::optional<std::string>("Capture disponible quand la vidéo est affichée"));

  world.advance(0.2);
  std::filesystem::create_directories(world.pictures().parent_path());
  std::ofstream(world.pictures()) << "a file where the folder should be";
  world.session().screenshot();
  world.settle();
  EXPECT_EQ(world.session().toast().get(),
            std::optional<std::string>("Capture impossible : un fichier est à la place du dossier"));
  std::filesystem::remove(world.pictures());
}

}  // namespace
}  // namespace vantel
