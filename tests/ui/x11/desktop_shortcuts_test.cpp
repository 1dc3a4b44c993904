// The desktop's own shortcuts and the phone, on a real X desktop (Xvfb and openbox): the
// device window on the virtual iPhone, xdotool as the user's keyboard and mouse. With the
// setting on and the pointer over the phone's screen, Super+D and Alt+Tab reach the phone
// and not openbox (which binds both); otherwise openbox has them. Whenever the window stops
// being active or the pointer leaves the screen, another client can take the keyboard.

#include <gtest/gtest.h>

#include <QProcess>
#include <xcb/xcb.h>

#include "core/runtime/log.hpp"
#include "tests/ui/qt_wait.hpp"
#include "tests/ui/virtual_phone_window.hpp"
#include "tests/ui/x_desktop.hpp"
#include "tests/ui/x11/x_session.hpp"
#include "ui/device_screen_item.hpp"

namespace vantel {
namespace {

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(TestTime::scaledMilliseconds(10000))) {
    process.kill();
    process.waitForFinished();
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }

// Whether a client other than the application can take the keyboard now (and gives it back).
bool anotherClientCanGrab() {
  xcb_connection_t* connection = xcb_connect(XSession::display.c_str(), nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
      connection, xcb_grab_keyboard(connection, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  const bool granted = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  if (granted) xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  xcb_flush(connection);
  xcb_disconnect(connection);
  return granted;
}

bool showingDesktop() {
  return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SHOWING_DESKTOP")})
      .contains(QLatin1String("= 1"));
}

class DesktopShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (XSession::display.empty()) GTEST_SKIP() << "no X desktop";
    // No pointer calibration: the test's pointer moves would race it.
    session_.defaults.set(SettingsKey::autoOrientation, false);
    session_.open();
    if (HasFatalFailure()) return;
    window_ = session_.window;
    screen_ = qobject_cast<DeviceScreenItem*>(session_.screen);
    phone_ = session_.phone;
    ASSERT_NE(screen_, nullptr);
    activate(window_);
    ASSERT_TRUE(QtWait::until([&] { return screen_->hasActiveFocus(); }, 5000));
    other_.setTitle(QStringLiteral("Autre fenêtre"));
    other_.setGeometry(20, 20, 200, 150);
  }

  // Through the window manager, as a user's click on the window would.
  void activate(QWindow* window) {
    xdotool({QStringLiteral("windowactivate"), QString::number(window->winId())});
    EXPECT_TRUE(QtWait::active(window, 10000));
  }

  void pointAt(QPointF inScreen) {
    const QPoint global = screen_->mapToGlobal(inScreen).toPoint();
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
  }
  // Each move waits until the screen has seen it: Qt folds the pointer's moves into the last.
  void pointOverScreen() {
    pointAt({screen_->width() / 2, screen_->height() / 2});
    EXPECT_TRUE(hoveredBecomes(true));
  }
  // Over the window, just above the phone's screen.
  void pointBesideScreen() {
    pointAt({screen_->width() / 2, -12});
    EXPECT_TRUE(hoveredBecomes(false));
  }
  bool hoveredBecomes(bool hovered) {
    QObject* handler = nullptr;
    for (QObject* child : screen_->children()) {
      if (child->inherits("QQuickHoverHandler")) handler = child;
    }
    return handler != nullptr && QtWait::until([&] { return handler->property("hovered").toBool() == hovered; },
                                               10000);
  }

  bool takenBecomes(bool taken) {
    return QtWait::until([&] { return screen_->desktopShortcuts().taken() == taken; }, 10000);
  }

  // Once openbox answers this, it has handled every input event sent before it.
  void barrier() {
    XDesktop::windowManagerBarrier(xdotool, desktops_);
    QCoreApplication::processEvents();
  }

  bool phoneSaw(PhoneEvent::Kind kind, const std::string& text) {
    for (const PhoneEvent& event : phone_->model().events()) {
      if (event.kind == kind && event.text == text) return true;
    }
    return false;
  }
  bool phoneGets(PhoneEvent::Kind kind, const std::string& text) {
    return QtWait::until([&] { return phoneSaw(kind, text); }, 10000);
  }

  VirtualPhoneWindow session_;
  SettingsBridge& settingsBridge_ = session_.settingsBridge;
  QQuickWindow* window_ = nullptr;
  DeviceScreenItem* screen_ = nullptr;
  SimulatedPhone* phone_ = nullptr;
  QWindow other_;
  int desktops_ = 1;
};

// Super+D is openbox's « show the desktop »: it goes to the phone (as Control+D, which types
// a d there) only with the setting on and the pointer over the screen.
TEST_F(DesktopShortcutsTest, SuperDGoesToThePhoneOnlyWhenWantedAndOverTheScreen) {
  const struct {
    const char* name;
    bool wanted;
    bool overScreen;
  } cases[] = {{"on, over the screen", true, true}, {"off", false, true}, {"on, beside the screen", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    phone_->model().takeEvents();
    settingsBridge_.setDesktopShortcutsToPhone(c.wanted);
    pointBesideScreen();
    if (c.overScreen) pointOverScreen();
    ASSERT_TRUE(takenBecomes(c.wanted && c.overScreen));
    xdotool({QStringLiteral("key"), QStringLiteral("super+d")});
    barrier();
    if (c.wanted && c.overScreen) {
      EXPECT_TRUE(phoneGets(PhoneEvent::Kind::text, "d"));
      EXPECT_FALSE(showingDesktop());
      EXPECT_FALSE(anotherClientCanGrab());
      continue;
    }
    EXPECT_TRUE(QtWait::until(showingDesktop, 10000));
    EXPECT_FALSE(phoneSaw(PhoneEvent::Kind::text, "d"));
    // The desktop back as it was.
    xdotool({QStringLiteral("key"), QStringLiteral("super+d")});
    EXPECT_TRUE(QtWait::until([] { return !showingDesktop(); }, 10000));
    activate(window_);
  }
}

// Alt+Tab is openbox's window switcher: with another window open it would make that one active.
TEST_F(DesktopShortcutsTest, AltTabGoesToThePhoneAndTheWindowStaysActive) {
  other_.show();
  ASSERT_TRUE(QtWait::exposed(&other_, 10000));
  activate(window_);
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "on" : "off");
    phone_->model().takeEvents();
    settingsBridge_.setDesktopShortcutsToPhone(wanted);
    pointBesideScreen();
    pointOverScreen();
    ASSERT_TRUE(takenBecomes(wanted));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab")});
    barrier();
    if (wanted) {
      EXPECT_TRUE(phoneGets(PhoneEvent::Kind::key, "Tab"));
      EXPECT_TRUE(window_->isActive());
    } else {
      EXPECT_TRUE(QtWait::active(&other_, 10000));
      EXPECT_FALSE(phoneSaw(PhoneEvent::Kind::key, "Tab"));
    }
  }
}

// The keyboard goes back to the desktop when the pointer leaves the screen, when another window
// becomes active, when the setting goes off, when the phone's control is lost and when the
// window closes; and is taken again when all holds once more.
TEST_F(DesktopShortcutsTest, TheKeyboardGoesBackWheneverAConditionEnds) {
  other_.show();
  ASSERT_TRUE(QtWait::exposed(&other_, 10000));
  activate(window_);
  settingsBridge_.setDesktopShortcutsToPhone(true);
  const struct {
    const char* name;
    std::function<void()> end;
    std::function<void()> resume;
  } conditions[] = {
      {"pointer leaves", [&] { pointBesideScreen(); }, [&] { pointOverScreen(); }},
      {"another window", [&] { activate(&other_); }, [&] { activate(window_); }},
      {"setting off", [&] { settingsBridge_.setDesktopShortcutsToPhone(false); },
       [&] { settingsBridge_.setDesktopShortcutsToPhone(true); }},
      // Keys would go nowhere: the desktop keeps its shortcuts.
      {"control lost", [&] { phone_->central().disconnect(); }, [&] { phone_->central().connect(); }},
      {"window closes", [&] { window_->close(); }, [] {}},
  };
  pointBesideScreen();
  pointOverScreen();
  for (const auto& condition : conditions) {
    SCOPED_TRACE(condition.name);
    ASSERT_TRUE(takenBecomes(true));
    EXPECT_FALSE(anotherClientCanGrab());
    condition.end();
    EXPECT_TRUE(takenBecomes(false));
    EXPECT_TRUE(anotherClientCanGrab());
    condition.resume();
  }
}

// A client that holds the keyboard keeps it: the refusal is said once, the window goes on,
// and the keyboard is taken at the next entry once that client has let go.
TEST_F(DesktopShortcutsTest, AKeyboardHeldByAnotherClientIsLeftToIt) {
  xcb_connection_t* holder = xcb_connect(XSession::display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(holder), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(holder)).data->root;
  xcb_grab_keyboard_reply_t* held = xcb_grab_keyboard_reply(
      holder, xcb_grab_keyboard(holder, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  ASSERT_TRUE(held != nullptr && held->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(held);

  LogCapture log;
  auto times = [&log](std::string_view part) {
    int count = 0;
    for (const auto& line : log.lines()) count += line.message.find(part) != std::string::npos ? 1 : 0;
    return count;
  };
  settingsBridge_.setDesktopShortcutsToPhone(true);
  for (const char* said : {"no keyboard grab, another client holds it", "refused again"}) {
    pointBesideScreen();
    pointOverScreen();
    ASSERT_TRUE(QtWait::until([&] { return times(said) > 0; }, 10000)) << said;
  }
  EXPECT_FALSE(screen_->desktopShortcuts().taken());
  EXPECT_EQ(times("no keyboard grab"), 1);

  xcb_ungrab_keyboard(holder, XCB_CURRENT_TIME);
  xcb_flush(holder);
  xcb_disconnect(holder);
  pointBesideScreen();
  pointOverScreen();
  EXPECT_TRUE(takenBecomes(true));
  EXPECT_FALSE(anotherClientCanGrab());
}

}  // namespace
}  // namespace vantel
