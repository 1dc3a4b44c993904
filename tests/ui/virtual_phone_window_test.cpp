// The device window on the virtual iPhone, as `vantel --simulate` runs it: the application
// model over a simulated world on Qt's event loop, the phone paired over the simulated radio,
// and Qt's own mouse and key events on the screen item checked on the phone itself.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "tests/ui/qt_wait.hpp"
#include "tests/ui/virtual_phone_window.hpp"

namespace vantel {
namespace {

// X11 and Wayland native scan codes: evdev codes plus 8.
constexpr quint32 scanH = 35 + 8;
constexpr quint32 scanI = 23 + 8;
constexpr quint32 scanA = 30 + 8;

class VirtualPhoneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.open();
    if (HasFatalFailure()) return;
    window_ = session_.window;
    screen_ = session_.screen;
    phone_ = session_.phone;
    window_->requestActivate();
    ASSERT_TRUE(QtWait::active(window_));
    ASSERT_TRUE(QtWait::until([&] { return screen_->hasActiveFocus(); }, 5000));
  }

  // The window point over a normalized point of the phone's picture.
  QPoint at(CGPoint normalized) const {
    return screen_->mapToScene(QPointF(normalized.x * screen_->width(), normalized.y * screen_->height())).toPoint();
  }

  void key(QEvent::Type type, int key, quint32 scan, const QString& text) {
    QKeyEvent event(type, key, Qt::NoModifier, scan, 0, 0, text);
    QCoreApplication::sendEvent(window_, &event);
  }

  template <class Predicate>
  static bool within(Predicate done, int milliseconds = 10000) {
    return QtWait::until(done, milliseconds);
  }

  VirtualPhoneWindow session_;
  DeviceBridge& device_ = session_.device;
  QQuickWindow* window_ = nullptr;
  QQuickItem* screen_ = nullptr;
  SimulatedPhone* phone_ = nullptr;
};

TEST_F(VirtualPhoneWindowTest, ClicksAndKeysOnTheScreenReachThePhone) {
  VirtualPhone& phone = phone_->model();
  const CGSize size = phone.pictureSize();
  const CGRect icon = VirtualPhone::Layout::of(size).icon(1);
  const CGPoint centre{(icon.origin.x + icon.size.width / 2) / size.width,
                       (icon.origin.y + icon.size.height / 2) / size.height};
  QTest::mouseMove(window_, at(centre));
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, at(centre));
  ASSERT_TRUE(within([&] { return phone.screenName() == VirtualPhone::apps()[1]; })) << phone.screenName();
  std::vector<std::string> taps;
  for (const PhoneEvent& event : phone.events()) {
    if (event.kind == PhoneEvent::Kind::tap) taps.push_back(event.text);
  }
  EXPECT_EQ(taps, std::vector<std::string>{VirtualPhone::apps()[1]});

  for (const auto& [code, scan, text] : {std::tuple{Qt::Key_H, scanH, "h"}, std::tuple{Qt::Key_I, scanI, "i"}}) {
    key(QEvent::KeyPress, code, scan, QString::fromLatin1(text));
    key(QEvent::KeyRelease, code, scan, QString::fromLatin1(text));
  }
  EXPECT_TRUE(within([&] { return phone.fieldText() == "hi"; })) << phone.fieldText();
}

// Ctrl+Shift+V types this computer's clipboard into the phone's field, paced by the driver.
TEST_F(VirtualPhoneWindowTest, CtrlShiftVTypesTheClipboardIntoThePhone) {
  VirtualPhone& phone = phone_->model();
  const CGSize size = phone.pictureSize();
  const CGRect icon = VirtualPhone::Layout::of(size).icon(1);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    at({(icon.origin.x + icon.size.width / 2) / size.width,
                        (icon.origin.y + icon.size.height / 2) / size.height}));
  ASSERT_TRUE(within([&] { return phone.screenName() == VirtualPhone::apps()[1]; })) << phone.screenName();
  QGuiApplication::clipboard()->setText(QStringLiteral("Hello, World! (42)"));
  QTest::keyClick(window_, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(within([&] { return phone.fieldText() == "Hello, World! (42)" && !device_.pasting(); }))
      << phone.fieldText();
  EXPECT_TRUE(phone.keysDown().empty());
  EXPECT_EQ(phone.modifiers(), 0);
}

TEST_F(VirtualPhoneWindowTest, LosingTheWindowDuringADragLeavesNothingPressedOnThePhone) {
  VirtualPhone& phone = phone_->model();
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, at({0.5, 0.9}));
  QTest::mouseMove(window_, at({0.5, 0.8}));
  key(QEvent::KeyPress, Qt::Key_A, scanA, QStringLiteral("a"));
  ASSERT_TRUE(within([&] { return phone.isPointerPressed() && !phone.keysDown().empty(); }));

  QWindow other;
  other.resize(50, 50);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(QtWait::active(&other));
  EXPECT_TRUE(within([&] { return !phone.isPointerPressed() && phone.keysDown().empty(); }))
      << "pressed " << phone.isPointerPressed() << ", keys down " << phone.keysDown().size();
}

// The menu shows the measured frame rate and the decoder's counters over the screen, and a
// decoder that falls behind is said in the window once, however often it falls behind again.
TEST_F(VirtualPhoneWindowTest, TheMenuShowsThePerformanceAndAFallBehindIsSaidOnce) {
  QQuickItem* readout = ViewSearch::find(window_->contentItem(), QStringLiteral("performanceReadout"));
  ASSERT_NE(readout, nullptr);
  EXPECT_FALSE(readout->isVisible());
  QObject* menu = window_->findChild<QObject*>(QStringLiteral("deviceCommandsMenu"));
  ASSERT_NE(menu, nullptr);
  const auto entry = [&](const QString& text) -> QObject* {
    for (int i = 0, count = menu->property("count").toInt(); i < count; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (item != nullptr && item->property("text").toString() == text) return item;
    }
    return nullptr;
  };
  QObject* show = entry(QStringLiteral("Afficher les performances"));
  ASSERT_NE(show, nullptr);
  QMetaObject::invokeMethod(show, "triggered");
  ASSERT_TRUE(within([&] { return readout->isVisible(); }));
  // The capture path measures its rate; it decodes nothing itself.
  EXPECT_TRUE(within([&] { return device_.performance().endsWith(QStringLiteral(" images/s")); }))
      << device_.performance().toStdString();
  EXPECT_NE(entry(QStringLiteral("Masquer les performances")), nullptr);

  std::vector<QString> toasts;
  QObject::connect(&device_, &DeviceBridge::stateChanged, [&] {
    if (!device_.toast().isEmpty() && (toasts.empty() || toasts.back() != device_.toast())) {
      toasts.push_back(device_.toast());
    }
  });
  DecodingStats behind{.received = 300, .decoded = 240, .skipped = 30, .fellBehind = 1, .mostQueued = 30,
                       .waitingForKeyFrame = true};
  session_.world->capturePlatform().reportDecoding(behind);
  EXPECT_TRUE(within([&] { return device_.performance().contains(QStringLiteral("décrochages 1")); }))
      << device_.performance().toStdString();
  EXPECT_TRUE(readout->property("visible").toBool());
  const QString notice = QString::fromUtf8(DeviceSession::decodingFellBehind);
  ASSERT_TRUE(within([&] { return device_.toast() == notice; }));
  // Said whole, over as many lines as the screen's width needs.
  QQuickItem* toast = ViewSearch::find(window_->contentItem(), QStringLiteral("toast"));
  ASSERT_NE(toast, nullptr);
  ASSERT_TRUE(within([&] { return toast->isVisible(); }));
  for (QQuickItem* child : toast->childItems()) {
    if (child->property("truncated").isValid()) {
      EXPECT_FALSE(child->property("truncated").toBool()) << "the notice is cut, " << toast->width() << " wide";
    }
  }
  ASSERT_TRUE(within([&] { return device_.toast().isEmpty(); }));
  behind.fellBehind = 2;
  session_.world->capturePlatform().reportDecoding(behind);
  EXPECT_TRUE(within([&] { return device_.performance().contains(QStringLiteral("décrochages 2")); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(toasts, std::vector<QString>{notice});
}

}  // namespace
}  // namespace vantel
