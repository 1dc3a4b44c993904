// The device window on the virtual iPhone, as `vantel --simulate` runs it: the application
// model over a simulated world on Qt's event loop, the phone paired over the simulated radio,
// and Qt's own mouse and key events on the screen item checked on the phone itself.

#include <gtest/gtest.h>

#include <QKeyEvent>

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
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->hasActiveFocus(); }, TestTime::scaledMilliseconds(5000)));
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
    return QTest::qWaitFor(done, TestTime::scaledMilliseconds(milliseconds));
  }

  VirtualPhoneWindow session_;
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
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_TRUE(within([&] { return !phone.isPointerPressed() && phone.keysDown().empty(); }))
      << "pressed " << phone.isPointerPressed() << ", keys down " << phone.keysDown().size();
}

}  // namespace
}  // namespace vantel
