// The device window in this process, on a recording session: Qt's own mouse and key events on
// the screen item reach the session as the right calls, focus loss lets go of everything, the
// window turns with the phone, and every control has its accessible name. The screen view's
// delayed work runs on a manual loop, so event times are exact.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>

#include "app/window_controller.hpp"
#include "core/input/coordinate_mapper.hpp"
#include "tests/app/recording_screen_target.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"
#include "ui/symbols.hpp"
#include "ui/window_button_sides.hpp"

namespace vantel {
namespace {

using Calls = std::vector<std::string>;

// X11 and Wayland native scan codes: evdev codes plus 8.
constexpr quint32 scanA = 30 + 8;
constexpr quint32 scanC = 46 + 8;
constexpr quint32 scanL = 38 + 8;
constexpr quint32 scanV = 47 + 8;
constexpr quint32 scanLeftShift = 42 + 8;
constexpr quint32 scanLeftCtrl = 29 + 8;

class DeviceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    radio_->setState(ManagerState::poweredOn);
    loop_.advance(100);  // long after the last move the view remembers
    target_->video = {1179, 2556};
    device_.setInputTarget(target_);
    DeviceBridge::Actions actions;
    actions.home = [this] { actions_.push_back("home"); };
    actions.lock = [this] { actions_.push_back("lock"); };
    actions.retryControl = [this] { actions_.push_back("retryControl"); };
    device_.setActions(std::move(actions));
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(1179) * 2556 * 4, 0x80);
    device_.picture()->put(Frame::bgra(1179, 2556, {1179 * 4, std::move(grey)}));
    device_.setState(state({1179, 2556}));

    engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_NE(window_, nullptr);
    window_->requestActivate();
    ASSERT_TRUE(QtWait::active(window_));
    screen_ = findItem(window_->contentItem(), QStringLiteral("deviceScreen"));
    ASSERT_NE(screen_, nullptr);
    ASSERT_TRUE(screen_->hasActiveFocus());
  }

  static DeviceBridge::State state(QSizeF videoSize) {
    DeviceBridge::State s;
    s.present = true;
    s.name = QStringLiteral("iPhone de Test");
    s.deviceNames = {s.name};
    s.videoSize = videoSize;
    s.videoState = QStringLiteral("live");
    s.control = QStringLiteral("ready");
    return s;
  }

  static QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findItem(child, objectName)) return found;
    }
    return nullptr;
  }

  // The window point over a normalized video point, and what the session must be told there.
  QPoint at(double x, double y) const {
    const CoordinateMapper mapper{{screen_->width(), screen_->height()}, target_->video, {}};
    const CGRect video = mapper.videoRect();
    return screen_->mapToScene(QPointF(video.minX() + x * video.width(), video.minY() + y * video.height())).toPoint();
  }
  std::string expected(const std::string& what, QPoint scenePoint) const {
    const QPointF local = screen_->mapFromScene(QPointF(scenePoint));
    const CoordinateMapper mapper{{screen_->width(), screen_->height()}, target_->video, {}};
    const auto point = mapper.clampedNormalizedPoint({local.x(), local.y()});
    return what + " " + RecordingScreenTarget::point(*point) + " @" +
           RecordingScreenTarget::number(toSeconds(loop_.now().time_since_epoch()));
  }

  // A key as the platform delivers it: the shortcut check first, then the press unless an
  // application shortcut took it (a Ctrl combination the screen declined).
  bool press(int key, Qt::KeyboardModifiers modifiers, quint32 scan, const QString& text = {}) {
    QKeyEvent shortcut(QEvent::ShortcutOverride, key, modifiers, scan, 0, 0, text);
    shortcut.ignore();
    QCoreApplication::sendEvent(window_, &shortcut);
    if (!shortcut.isAccepted() && modifiers.testFlag(Qt::ControlModifier) && key != Qt::Key_Control) return false;
    QKeyEvent event(QEvent::KeyPress, key, modifiers, scan, 0, 0, text);
    QCoreApplication::sendEvent(window_, &event);
    return true;
  }
  void release(int key, Qt::KeyboardModifiers modifiers, quint32 scan, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyRelease, key, modifiers, scan, 0, 0, text);
    QCoreApplication::sendEvent(window_, &event);
  }

  Calls take() { return std::exchange(target_->calls, {}); }

  ManualLoop loop_;
  std::shared_ptr<RecordingScreenTarget> target_ = std::make_shared<RecordingScreenTarget>(loop_);
  Calls actions_;
  AppBridge app_{/*forceDark=*/false, /*animated=*/false};
  DeviceBridge device_{loop_, [] { return true; }, {}};
  // The status views read the Bluetooth status.
  QtMainExecutor main_;
  InMemoryDefaults defaults_;
  std::shared_ptr<SimulatedRadio> radio_ = SimulatedRadio::create();
  std::shared_ptr<BluetoothControl> bluetooth_ = BluetoothControl::create(BluetoothControl::Platform{
      radio_->managerFactory(), main_, defaults_, SystemWallClock::shared(), &main_, [](double) {},
      [] { return std::optional<std::string>("Bureau de Lou"); }});
  BluetoothBridge bluetoothBridge_{bluetooth_, main_};
  // The window says when the settings cannot be saved.
  AppSettings settings_{defaults_, "/nonexistent/data"};
  SettingsBridge settingsBridge_{settings_, [] {}};
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* screen_ = nullptr;
};

TEST_F(DeviceWindowTest, MousePressDragAndReleaseReachTheSessionAtVideoPoints) {
  const QPoint down = at(0.5, 0.25);
  const QPoint moved = at(0.75, 0.5);
  const QPoint beyond = screen_->mapToScene(QPointF(screen_->width() + 10, -10)).toPoint();
  QTest::mouseMove(window_, down);  // hovering first, as a real pointer does
  loop_.advance(1);
  take();
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, down);
  const std::string pressed = expected("down", down);
  loop_.advance(0.1);
  QTest::mouseMove(window_, moved);
  const std::string dragged = expected("drag", moved);
  loop_.advance(0.1);
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, beyond);
  // The release comes with a last move to where it happens.
  EXPECT_EQ(take(), (Calls{pressed, dragged, expected("drag", beyond), expected("up", beyond)}));
  EXPECT_EQ(take(), Calls{});
}

TEST_F(DeviceWindowTest, KeysReachTheSessionAndCtrlPlaysCommand) {
  EXPECT_TRUE(press(Qt::Key_A, Qt::NoModifier, scanA, QStringLiteral("a")));
  release(Qt::Key_A, Qt::NoModifier, scanA, QStringLiteral("a"));
  EXPECT_EQ(take(), (Calls{"key 0x04 down @100", "key 0x04 up @100"}));

  // Ctrl is the left Command key; Ctrl+C goes to the phone as one tap, Ctrl+L stays with the
  // application's own shortcut.
  EXPECT_TRUE(press(Qt::Key_Control, Qt::ControlModifier, scanLeftCtrl));
  EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier, scanC, QStringLiteral("\x03")));
  release(Qt::Key_C, Qt::ControlModifier, scanC, QStringLiteral("\x03"));
  EXPECT_FALSE(press(Qt::Key_L, Qt::ControlModifier, scanL, QStringLiteral("\x0c")));
  release(Qt::Key_L, Qt::ControlModifier, scanL, QStringLiteral("\x0c"));
  release(Qt::Key_Control, Qt::NoModifier, scanLeftCtrl);
  EXPECT_EQ(take(), (Calls{"modifiers 55 1048584 @100", "keyTap 0x06 @100", "key 0x06 up @100",
                           "key 0x0F up @100", "modifiers 55 0 @100"}));
}

TEST_F(DeviceWindowTest, ApplicationShortcutsRunTheirCommands) {
  QTest::keyClick(window_, Qt::Key_L, Qt::ControlModifier);
  QTest::keyClick(window_, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(actions_, (Calls{"lock", "home"}));
}

// Ctrl+Shift+V hands the clipboard's text to the session, also with the screen focused (which
// sends Ctrl+V to the phone); while a paste runs, Escape stops it.
TEST_F(DeviceWindowTest, CtrlShiftVPastesTheClipboardAndEscapeStopsThePaste) {
  DeviceBridge::Actions actions;
  actions.paste = [this](std::string text) { actions_.push_back("paste " + text); };
  actions.stopPaste = [this] { actions_.push_back("stopPaste"); };
  device_.setActions(std::move(actions));
  QGuiApplication::clipboard()->setText(QStringLiteral("Où est l'été ?\n"));

  // The screen declines Ctrl+Shift+V (Ctrl and Shift reached the phone as modifiers) and takes
  // Ctrl+V, the phone's own paste.
  EXPECT_TRUE(press(Qt::Key_Control, Qt::ControlModifier, scanLeftCtrl));
  QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, scanLeftShift, 0, 0);
  QCoreApplication::sendEvent(window_, &shiftDown);
  EXPECT_FALSE(press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, scanV, QStringLiteral("\x16")));
  release(Qt::Key_Shift, Qt::ControlModifier, scanLeftShift);
  EXPECT_TRUE(press(Qt::Key_V, Qt::ControlModifier, scanV, QStringLiteral("\x16")));
  release(Qt::Key_Control, Qt::NoModifier, scanLeftCtrl);
  EXPECT_EQ(take(), (Calls{"modifiers 55 1048584 @100", "modifiers 56 1179658 @100", "modifiers 56 1048584 @100",
                           "keyTap 0x19 @100", "modifiers 55 0 @100"}));
  QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(actions_, Calls{"paste Où est l'été ?\n"});
  // No phone: the clipboard is not even read.
  device_.setState(DeviceBridge::State{});
  QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(actions_, Calls{"paste Où est l'été ?\n"});
  device_.setState(state({1179, 2556}));

  actions_.clear();
  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_EQ(actions_, Calls{});
  auto pasting = state({1179, 2556});
  pasting.pasting = true;
  device_.setState(pasting);
  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_EQ(actions_, Calls{"stopPaste"});
  for (const std::string& call : take()) EXPECT_FALSE(call.starts_with("key 0x29")) << call;
}

TEST_F(DeviceWindowTest, LosingTheWindowDuringADragLetsGoOfEverything) {
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, at(0.5, 0.5));
  loop_.advance(0.1);
  QTest::mouseMove(window_, at(0.6, 0.5));
  take();
  QWindow other;
  other.resize(50, 50);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(QtWait::active(&other));
  const Calls released = take();
  EXPECT_NE(std::find(released.begin(), released.end(), "releaseAll @100.1"), released.end());
  // The button's release, wherever it happens now, sends nothing more.
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, at(0.6, 0.5));
  EXPECT_EQ(take(), Calls{});
}

TEST_F(DeviceWindowTest, WindowTurnsWithThePhoneKeepingTheScreensScale) {
  const QRect available = window_->screen()->availableGeometry();
  const CGRect visible{{double(available.x()), double(available.y())},
                       {double(available.width()), double(available.height())}};
  const CGRect portrait = WindowController::frameFor({1179, 2556}, visible, {{0, 0}, {430, 900}}, false);
  const QSize portraitSize(qRound(portrait.width()), qRound(portrait.height()));
  EXPECT_TRUE(QtWait::until([&] { return window_->size() == portraitSize; }, 5000))
      << window_->width() << "x" << window_->height() << " in " << available.width() << "x" << available.height();

  const CGRect landscape = WindowController::frameFor({2556, 1179}, visible, {{0, 0}, portrait.size}, true);
  const QSize landscapeSize(qRound(landscape.width()), qRound(landscape.height()));
  device_.setState(state({2556, 1179}));
  // The turn is animated over 0.38 s.
  EXPECT_TRUE(QtWait::until([&] { return window_->size() == landscapeSize; }, 5000))
      << window_->width() << "x" << window_->height() << " for " << landscapeSize.width() << "x"
      << landscapeSize.height();
  EXPECT_GT(landscapeSize.width(), landscapeSize.height());
}

TEST_F(DeviceWindowTest, StatusPillAndControlBannerFollowTheSessionInTheirSlots) {
  QQuickItem* statusSlot = findItem(window_->contentItem(), QStringLiteral("statusIndicatorSlot"));
  QQuickItem* bannerSlot = findItem(window_->contentItem(), QStringLiteral("controlBannerSlot"));
  ASSERT_NE(statusSlot, nullptr);
  ASSERT_NE(bannerSlot, nullptr);
  auto slotTexts = [](QQuickItem* slot) {
    std::multiset<QString> found;
    ViewSearch::texts(slot, found);
    return found;
  };
  // Ready when the window appears: no flash, nothing in either slot.
  EXPECT_EQ(slotTexts(statusSlot), std::multiset<QString>{});
  EXPECT_EQ(slotTexts(bannerSlot), std::multiset<QString>{});

  bluetooth_->peripheral().start();
  ASSERT_TRUE(QtWait::until([&] { return bluetoothBridge_.status().state == BLEHIDStatus::State::ready(); }, 5000));
  auto unpaired = state({1179, 2556});
  unpaired.control = QStringLiteral("off");
  unpaired.controlMessage = QStringLiteral("Vidéo seule.");
  device_.setState(unpaired);
  EXPECT_EQ(slotTexts(statusSlot), std::multiset<QString>{"Vidéo seule"});
  EXPECT_EQ(slotTexts(bannerSlot), (std::multiset<QString>{
                                       "Contrôle indisponible : l'iPhone n'est pas associé",
                                       "La vidéo marche. Associez l'iPhone en Bluetooth pour le piloter (une seule fois).",
                                       "Associer",
                                   }));
  // The banner sits at the screen's bottom, 12 points in from its edges.
  QQuickItem* banner = bannerSlot->childItems().value(0);
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->x(), 12);
  EXPECT_EQ(banner->width(), bannerSlot->width() - 24);
  EXPECT_EQ(banner->y() + banner->height(), bannerSlot->height() - 12);

  // Its action opens the pairing sheet.
  QQuickItem* action = findItem(bannerSlot, QStringLiteral("bannerAction"));
  ASSERT_NE(action, nullptr);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());
  EXPECT_TRUE(app_.showPairing());
  for (const std::string& call : take()) {
    EXPECT_FALSE(call.starts_with("down") || call.starts_with("up")) << "the click stays with the banner: " << call;
  }
  // The sheet is modal: close it before clicking in the window again.
  app_.setShowPairing(false);
  ASSERT_TRUE(QtWait::until([] { return QGuiApplication::modalWindow() == nullptr; }, 5000));

  // On WebDriverAgent the banner's slot hides; the pill's action retries the session's control.
  auto failed = state({1179, 2556});
  failed.bluetoothChannel = false;
  failed.control = QStringLiteral("failed");
  failed.controlMessage = QStringLiteral("WebDriverAgent ne répond pas.");
  device_.setState(failed);
  EXPECT_FALSE(bannerSlot->isVisible());
  EXPECT_EQ(slotTexts(statusSlot), (std::multiset<QString>{"Contrôle indisponible", "Réessayer"}));
  QQuickItem* retry = findItem(statusSlot, QStringLiteral("statusPillAction"));
  ASSERT_NE(retry, nullptr);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
  EXPECT_EQ(actions_, Calls{"retryControl"});
}

// A camera refusal names the group over the picture; « Voir comment » shows the command.
TEST_F(DeviceWindowTest, RefusedVideoShowsHowToJoinTheGroup) {
  const QString refused = "Accès à la vidéo refusé : ce compte doit faire partie du groupe « video ».";
  const QString steps = "Dans un terminal : sudo usermod -aG video $USER, puis fermez la session et rouvrez-la.";
  struct Case {
    QString message;
    bool offersHowTo;
  };
  for (const Case& c : {Case{"Impossible de démarrer la vidéo : occupé", false}, Case{refused, true}}) {
    auto failed = state({1179, 2556});
    failed.videoState = QStringLiteral("failed");
    failed.videoMessage = c.message;
    device_.setState(failed);
    const auto texts = ViewSearch::texts(window_);
    EXPECT_EQ(texts.count(c.message), 1u) << c.message.toStdString();
    EXPECT_EQ(texts.count("Voir comment"), c.offersHowTo ? 1u : 0u) << c.message.toStdString();
    EXPECT_EQ(texts.count(steps), 0u);
  }
  auto* button = findItem(window_->contentItem(), QStringLiteral("videoHowTo"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  const auto texts = ViewSearch::texts(window_);
  EXPECT_EQ(texts.count(steps), 1u);
  EXPECT_EQ(texts.count("Voir comment"), 0u);
}

// Where the desktop composites (here, off screen, as under a compositor) the chrome does not
// float over the desktop: beside the phone, under the strip and the tools, the window is drawn.
TEST_F(DeviceWindowTest, ChromeSitsOnTheWindowsBackdropWhereTheDesktopComposites) {
  ASSERT_TRUE(app_.translucentWindows());
  // The content as the window shows it, transparency kept (the window's own grab has none).
  const QSharedPointer<QQuickItemGrabResult> grab = window_->contentItem()->grabToImage();
  ASSERT_FALSE(grab.isNull());
  QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
  ASSERT_TRUE(ready.wait());
  const QImage picture = grab->image();
  const qreal ratio = picture.width() / window_->contentItem()->width();
  QQuickItem* tools = findItem(window_->contentItem(), QStringLiteral("toolCapsule"));
  ASSERT_NE(tools, nullptr);
  const QPointF besideTools = tools->mapToScene(QPointF(-6, tools->height() / 2));
  for (const QPointF point : {QPointF(window_->width() / 2.0, 26), besideTools}) {
    const QColor pixel = picture.pixelColor((point * ratio).toPoint());
    EXPECT_GE(pixel.alpha(), 230) << point.x() << "," << point.y();
  }
}

// A failed video's card is as wide as its message allows: a binding on the column's own width
// once folded every message into a 72-point capsule, one word per line.
TEST_F(DeviceWindowTest, VideoFailureCardKeepsItsMessageReadable) {
  for (const QString& message : {QStringLiteral("L'iPhone a cessé d'envoyer sa vidéo."),
                                 QStringLiteral("Accès à la vidéo refusé : ce compte doit faire partie du groupe "
                                                "« video »."),
                                 QStringLiteral("Occupé")}) {
    SCOPED_TRACE(message.toStdString());
    auto failed = state({1179, 2556});
    failed.videoState = QStringLiteral("failed");
    failed.videoMessage = message;
    device_.setState(failed);
    QQuickItem* card = findItem(window_->contentItem(), QStringLiteral("videoFailure"));
    QQuickItem* text = findItem(window_->contentItem(), QStringLiteral("videoFailureMessage"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(card->isVisible());
    const double room = screen_->width() - 36;
    EXPECT_LE(card->width(), room + 0.5);
    EXPECT_GE(card->width(), std::min(room, text->implicitWidth() + 40) - 0.5);
    // Words are never broken across lines; the message takes at most three lines.
    EXPECT_LE(text->property("lineCount").toInt(), 3);
    EXPECT_GE(text->width(), text->property("contentWidth").toReal() - 0.5);
  }
}

// While the screen is recorded, the title strip shows a sign with the time the recording has
// run, by the session's clock; without a recording, nothing.
TEST_F(DeviceWindowTest, ARecordingShowsItsSignAndItsTime) {
  auto shown = state({1179, 2556});
  device_.setState(shown);
  QQuickItem* sign = findItem(window_->contentItem(), QStringLiteral("recordingSign"));
  QQuickItem* time = findItem(window_->contentItem(), QStringLiteral("recordingTime"));
  ASSERT_NE(sign, nullptr);
  ASSERT_NE(time, nullptr);
  EXPECT_FALSE(sign->isVisible());
  shown.recordingSince = loop_.now();
  device_.setState(shown);
  loop_.advance(83);
  EXPECT_TRUE(sign->isVisible());
  EXPECT_TRUE(QtWait::until([&] { return time->property("text").toString() == QStringLiteral("1:23"); },
                            5000))
      << time->property("text").toString().toStdString();
  shown.recordingSince.reset();
  device_.setState(shown);
  EXPECT_FALSE(sign->isVisible());
}

// The window's own buttons sit on the desktop's side, in its order, with its symbolic icons.
TEST_F(DeviceWindowTest, WindowButtonsFollowTheDesktopsLayout) {
  using WindowButtonLayout::Button;
  using WindowButtonLayout::Layout;
  struct Case {
    Layout layout;
    std::vector<QString> leftToRight;
    bool onRight;
  };
  const Case cases[] = {
      {WindowButtonLayout::fallback(), {"minimize", "maximize", "close"}, true},
      {Layout{{}, {Button::close}}, {"close"}, true},
      {Layout{{Button::close, Button::maximize}, {}}, {"close", "maximize"}, false},
      {Layout{{Button::close, Button::minimize, Button::maximize}, {}}, {"close", "minimize", "maximize"}, false},
  };
  // Over the title strip: the buttons show while the pointer is over the window.
  QTest::mouseMove(window_, QPoint(window_->width() / 2, 12));
  auto* status = findItem(window_->contentItem(), QStringLiteral("statusIndicatorSlot"));
  ASSERT_NE(status, nullptr);
  for (const auto& c : cases) {
    WindowButtonSides::shared().setLayout(c.layout);
    std::vector<QQuickItem*> shown;
    const bool laidOut = QtWait::until([&] {
      shown.clear();
      std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName().startsWith(QStringLiteral("windowButton-")) && item->isVisible()) shown.push_back(item);
        for (QQuickItem* child : item->childItems()) collect(child);
      };
      collect(window_->contentItem());
      if (shown.size() != c.leftToRight.size()) return false;
      for (std::size_t i = 1; i < shown.size(); ++i) {
        if (shown[i]->mapToScene({}).x() <= shown[i - 1]->mapToScene({}).x()) return false;
      }
      return true;
    }, 2000);
    ASSERT_TRUE(laidOut) << c.leftToRight.size() << " buttons expected, " << shown.size() << " shown";
    std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).x() < b->mapToScene({}).x(); });
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i]->objectName(), "windowButton-" + c.leftToRight[i]);
    }
    const double statusX = status->mapToScene({}).x();
    for (QQuickItem* button : shown) {
      EXPECT_EQ(button->mapToScene({}).x() > statusX, c.onRight) << button->objectName().toStdString();
    }
    // Buttons on the left leave the device name its room.
    if (!c.onRight) {
      auto* name = findItem(window_->contentItem(), QStringLiteral("deviceNameArea"));
      ASSERT_NE(name, nullptr);
      EXPECT_LE(shown.back()->mapToScene({shown.back()->width(), 0}).x(), name->mapToScene({}).x());
    }
  }
  WindowButtonSides::shared().setLayout(WindowButtonLayout::fallback());
  for (const char* symbol : {"xmark", "minus", "arrow.up.left.and.arrow.down.right", "arrow.down.right.and.arrow.up.left"}) {
    EXPECT_TRUE(Symbols::iconName(symbol).startsWith(QStringLiteral("window-"))) << symbol;
    EXPECT_TRUE(Symbols::iconName(symbol).endsWith(QStringLiteral("-symbolic"))) << symbol;
  }
}

// A narrow window (1366 x 768 at first start, 800 x 600, a 200 % scale, the smallest size)
// keeps its window buttons, its status indicator and every tool inside the window, in the
// control states with the longest indicators.
TEST_F(DeviceWindowTest, NarrowWindowKeepsItsButtonsStatusAndTools) {
  using WindowButtonLayout::Button;
  using WindowButtonLayout::Layout;
  auto calibrating = state({1179, 2556});
  calibrating.calibrating = true;
  auto pairing = state({1179, 2556});
  pairing.control = QStringLiteral("off");
  pairing.controlMessage = QStringLiteral("Aucun iPhone associé");
  const std::vector<std::pair<const char*, DeviceBridge::State>> states = {
      {"ready", state({1179, 2556})}, {"calibrating", calibrating}, {"not paired", pairing}};
  const std::vector<Layout> layouts = {WindowButtonLayout::fallback(),
                                       Layout{{Button::close, Button::minimize, Button::maximize}, {}}};
  auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  for (const int width : {240, 331, 400}) {
    window_->resize(width, 640);
    ASSERT_TRUE(QtWait::until([&] { return window_->contentItem()->width() == width; }));
    for (const auto& layout : layouts) {
      WindowButtonSides::shared().setLayout(layout);
      for (const auto& [name, shown] : states) {
        SCOPED_TRACE(std::to_string(width) + " px wide, " + name);
        device_.setState(shown);
        // Over the title strip: the buttons show while the pointer is over the window.
        QTest::mouseMove(window_, QPoint(width / 2, 12));
        // Rows lay themselves out before the next frame.
        QSignalSpy drawn(window_, &QQuickWindow::frameSwapped);
        window_->update();
        ASSERT_TRUE(drawn.wait());
        std::vector<QRectF> taken;  // what the strip shows, none over another
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
          if (item->objectName().startsWith(QStringLiteral("windowButton-")) && item->isVisible()) {
            taken.push_back(sceneRect(item));
          }
          for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(window_->contentItem());
        EXPECT_EQ(taken.size(), 3u);
        for (const char* objectName : {"statusPill", "deviceNameArea"}) {
          QQuickItem* item = findItem(window_->contentItem(), QString::fromLatin1(objectName));
          ASSERT_NE(item, nullptr);
          if (item->isVisible() && item->width() > 0) taken.push_back(sceneRect(item));
        }
        for (std::size_t i = 0; i < taken.size(); ++i) {
          EXPECT_GE(taken[i].left(), 0);
          EXPECT_LE(taken[i].right(), width);
          for (std::size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(taken[i].intersects(taken[j]))
                << taken[i].x() << "+" << taken[i].width() << " over " << taken[j].x() << "+" << taken[j].width();
          }
        }
        QQuickItem* tools = findItem(window_->contentItem(), QStringLiteral("toolCapsule"));
        ASSERT_NE(tools, nullptr);
        const QRectF capsule = sceneRect(tools);
        EXPECT_GE(capsule.left(), 0);
        EXPECT_LE(capsule.right(), width);
      }
    }
  }
  WindowButtonSides::shared().setLayout(WindowButtonLayout::fallback());
}

TEST_F(DeviceWindowTest, EveryControlHasItsAccessibleName) {
  std::set<QString> names;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item)) {
      const QString name = accessible->text(QAccessible::Name);
      if (!name.isEmpty() && item->isVisible()) names.insert(name);
    }
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(window_->contentItem());
  for (const char* name : {"Écran de iPhone de Test", "Écran d'accueil", "Verrouiller", "Baisser le volume",
                           "Monter le volume", "Capture d'écran", "Orientation", "Réglages"}) {
    EXPECT_TRUE(names.count(QString::fromUtf8(name))) << name;
  }

  // With two iPhones the name becomes the device menu.
  auto two = state({1179, 2556});
  two.deviceNames = {QStringLiteral("iPhone de Test"), QStringLiteral("Autre iPhone")};
  device_.setState(two);
  names.clear();
  collect(window_->contentItem());
  EXPECT_TRUE(names.count(QStringLiteral("Choisir l'iPhone")));
}

}  // namespace
}  // namespace vantel
