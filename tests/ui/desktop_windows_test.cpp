// The windows as a desktop shows them, on the offscreen platform's 800 x 600 screen: every
// window inside the screen's available area, the device window centred, the settings window
// at the height of each tab, switches beside their labels, menus as wide as their entries and
// saying what they hide, the chrome shown wherever the pointer is over the device window, and
// nothing animating unseen.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <algorithm>
#include <map>

#include "app/window_controller.hpp"
#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"
#include "ui/interface_font.hpp"

namespace vantel {
namespace {

using ViewSearch::find;

QRect available(QWindow* window) { return window->screen()->availableGeometry(); }

// Every visible item under `item`, in scene coordinates.
void visibleItems(QQuickItem* item, std::vector<QQuickItem*>& found) {
  if (!item->isVisible() || item->opacity() == 0) return;
  found.push_back(item);
  for (QQuickItem* child : item->childItems()) visibleItems(child, found);
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Whether `item` is drawn at all: it and every ancestor visible and not fully transparent.
bool drawn(QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (!item->isVisible() || item->opacity() == 0) return false;
  }
  return true;
}

// The running animations whose item is not drawn: each keeps the window redrawing for nothing.
QStringList unseenAnimations(QQuickWindow* window) {
  QStringList found;
  for (QObject* object : window->findChildren<QObject*>()) {
    if (!object->inherits("QQuickAbstractAnimation") || !object->property("running").toBool()) continue;
    QObject* owner = object->parent();
    while (owner != nullptr && qobject_cast<QQuickItem*>(owner) == nullptr) owner = owner->parent();
    auto* item = qobject_cast<QQuickItem*>(owner);
    if (item != nullptr && !drawn(item)) {
      found << QStringLiteral("%1 in %2").arg(QString::fromLatin1(object->metaObject()->className()),
                                             QString::fromLatin1(item->metaObject()->className()));
    }
  }
  return found;
}

// The animations running anywhere in the window.
int runningAnimations(QQuickWindow* window) {
  int running = 0;
  for (QObject* object : window->findChildren<QObject*>()) {
    if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool()) ++running;
  }
  return running;
}

// A plugged phone with live video and ready control.
DeviceBridge::State livePhone() {
  DeviceBridge::State state;
  state.present = true;
  state.name = QStringLiteral("iPhone de Test");
  state.deviceNames = {state.name};
  state.videoSize = QSizeF(1179, 2556);
  state.videoState = QStringLiteral("live");
  state.control = QStringLiteral("ready");
  return state;
}

class DesktopWindowsTest : public ::testing::Test {
 protected:
  void load() {
    engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    main_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(QtWait::exposed(main_));
  }

  // The main window's controller bridge, found by its type.
  QObject* windowController() const {
    QObject* controller = nullptr;
    for (QObject* object : main_->findChildren<QObject*>()) {
      if (object->inherits("vantel::WindowControllerBridge")) controller = object;
    }
    return controller;
  }

  QQuickWindow* open(const QString& objectName) {
    QQuickWindow* window = nullptr;
    if (!QtWait::until([&] { return (window = ViewSearch::topLevel(objectName)) != nullptr; }, 5000)) return nullptr;
    EXPECT_TRUE(QtWait::exposed(window));
    return window;
  }

  ShellFixture shell_;
  QQmlApplicationEngine engine_;
  QQuickWindow* main_ = nullptr;
};

// The settings window opens at the height of the tab it shows and takes each tab's height in
// one step, the same each time the tab shows (it opened 688 tall over the general tab, its
// hidden panes laid out at their own narrow width, then dropped to 518 at the first click on
// « Contrôle »). Each tab's last row stays reachable, scrolling where the screen is too small
// (the developer fields).
TEST_F(DesktopWindowsTest, SettingsWindowTakesEachTabsHeightInOneStep) {
  const struct {
    int tab;
    const char* pane;
    const char* last;
  } tabs[] = {{0, "generalSettings", "privacyRow"}, {1, "controlSettings", "developerMode"},
              {2, "videoSettings", "playAudio"},    {3, "aboutSettings", "copyright"},
              {0, "generalSettings", "privacyRow"}, {1, "controlSettings", "developerMode"}};
  for (const bool developer : {false, true}) {
    SCOPED_TRACE(developer ? "developer mode" : "Bluetooth only");
    shell_.defaults.set(SettingsKey::developerMode, developer);
    shell_.defaults.set(SettingsKey::controlMode, std::string(developer ? "webDriverAgent" : "bluetooth"));
    shell_.app.setSettingsTab(0);
    if (main_ == nullptr) load();
    shell_.app.setShowSettings(true);
    QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
    ASSERT_NE(settings, nullptr);
    EXPECT_LT(settings->minimumHeight(), settings->maximumHeight());  // the user may resize it
    QQuickItem* scroller = find(settings->contentItem(), QStringLiteral("settingsScroller"));
    ASSERT_NE(scroller, nullptr);
    // The window a tab asks for: the tab bar, the form's margins and the pane's own height or
    // its rows', within the screen's room.
    auto wanted = [&](const char* pane) {
      QQuickItem* item = find(settings->contentItem(), QString::fromLatin1(pane));
      const double rows = std::max(item->property("paneHeight").toReal(), item->implicitHeight());
      return std::min(qCeil(scroller->y() + 2 * 20 + std::ceil(rows)), settings->maximumHeight());
    };
    EXPECT_TRUE(QtWait::until([&] { return settings->height() == wanted("generalSettings"); }, 5000))
        << settings->height() << " for " << wanted("generalSettings");
    EXPECT_TRUE(available(settings).contains(settings->geometry())) << settings->height();

    std::map<std::string, int> heights;
    for (const auto& tab : tabs) {
      SCOPED_TRACE(tab.pane);
      QSignalSpy resized(settings, &QWindow::heightChanged);
      shell_.app.setSettingsTab(tab.tab);
      QQuickItem* last = find(settings->contentItem(), QString::fromLatin1(tab.last));
      ASSERT_NE(last, nullptr);
      ASSERT_TRUE(QtWait::until([&] { return last->isVisible(); }, 5000));
      EXPECT_TRUE(QtWait::until([&] { return settings->height() == wanted(tab.pane); }, 5000))
          << settings->height() << " for " << wanted(tab.pane);
      EXPECT_LE(resized.count(), 1) << "the window passed through another height";
      const auto [seen, first] = heights.emplace(tab.pane, settings->height());
      EXPECT_EQ(seen->second, settings->height()) << "the tab's height changed since it last showed";
      const QRectF inContent = last->mapRectToItem(scroller->property("contentItem").value<QQuickItem*>(),
                                                   QRectF(0, 0, last->width(), last->height()));
      EXPECT_LE(inContent.bottom(), scroller->property("contentHeight").toReal() + 0.5);
      // The form follows the window once the window has its new size.
      EXPECT_TRUE(QtWait::until([&] { return sceneRect(scroller).bottom() <= settings->height() + 0.5; }, 5000))
          << sceneRect(scroller).bottom() << " in " << settings->height();
    }
    shell_.app.setShowSettings(false);
    ASSERT_TRUE(QtWait::until([] { return ViewSearch::topLevel(QStringLiteral("settingsWindow")) == nullptr; }, 5000));
  }
}

TEST_F(DesktopWindowsTest, SwitchesSitBesideTheirLabels) {
  // The application's own font, whose line heights made the fault.
  const QFont before = QGuiApplication::font();
  InterfaceFont::install();
  const auto restore = qScopeGuard([&] { QGuiApplication::setFont(before); });
  for (int tab : {1, 0, 2}) {
    SCOPED_TRACE(tab);
    shell_.app.setSettingsTab(tab);
    shell_.app.setShowSettings(true);
    if (main_ == nullptr) load();
    QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
    ASSERT_NE(settings, nullptr);
    QTest::qWait(0);
    std::vector<QQuickItem*> items;
    visibleItems(settings->contentItem(), items);
    int switches = 0;
    for (QQuickItem* item : items) {
      if (!item->objectName().endsWith(QLatin1String("Switch"))) continue;
      QQuickItem* row = item->parentItem();
      QQuickItem* label = row->childItems().first();
      ASSERT_TRUE(label->inherits("QQuickText")) << item->objectName().toStdString();
      // Where the label's line is drawn, whatever height its item was given: its centre and
      // the switch's agree.
      const QRectF box = sceneRect(label);
      const double lines = label->property("contentHeight").toReal();
      const int vertical = label->property("verticalAlignment").toInt();
      const double top = vertical == Qt::AlignVCenter  ? box.y() + (box.height() - lines) / 2
                         : vertical == Qt::AlignBottom ? box.bottom() - lines
                                                       : box.y();
      EXPECT_EQ(label->property("lineCount").toInt(), 1) << item->objectName().toStdString();
      EXPECT_NEAR(top + lines / 2, sceneRect(item).center().y(), 2) << item->objectName().toStdString();
      ++switches;
    }
    EXPECT_GT(switches, 0);
    shell_.app.setShowSettings(false);
    ASSERT_TRUE(QtWait::until([] { return ViewSearch::topLevel(QStringLiteral("settingsWindow")) == nullptr; }, 5000));
  }
}

TEST_F(DesktopWindowsTest, WindowsOpenCentredInsideTheScreen) {
  // The empty window, then the device window it becomes, then the secondary windows.
  load();
  const QRect screen = available(main_);
  EXPECT_TRUE(screen.contains(main_->geometry())) << main_->height();
  EXPECT_NEAR(main_->geometry().center().x(), screen.center().x(), 1);
  EXPECT_NEAR(main_->geometry().center().y(), screen.center().y(), 1);

  shell_.device.setState(livePhone());
  ASSERT_TRUE(QtWait::until([&] { return main_->size() != QSize(430, 784) && main_->width() < 430; }, 5000))
      << main_->width() << "x" << main_->height();
  EXPECT_TRUE(screen.contains(main_->geometry()));
  EXPECT_NEAR(main_->geometry().center().x(), screen.center().x(), 1) << main_->x();
  EXPECT_NEAR(main_->geometry().center().y(), screen.center().y(), 1) << main_->y();

  shell_.app.setShowSettings(true);
  QQuickWindow* settings = open(QStringLiteral("settingsWindow"));
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(screen.contains(settings->geometry())) << settings->y() << " + " << settings->height();
  shell_.app.setShowPairing(true);
  QQuickWindow* pairing = open(QStringLiteral("pairingSheet"));
  ASSERT_NE(pairing, nullptr);
  EXPECT_TRUE(screen.contains(pairing->geometry()));
}

// The pairing sheet is 500 wide, no more (placing it once lifted its maximum to the screen's
// room, and a window manager could widen it to 1200), and exactly as tall as its content,
// also when the content grows (the status row's text takes two lines).
TEST_F(DesktopWindowsTest, PairingSheetKeepsItsWidthAndFitsItsContent) {
  load();
  shell_.bluetooth->peripheral().start();
  shell_.app.setShowPairing(true);
  QQuickWindow* pairing = open(QStringLiteral("pairingSheet"));
  ASSERT_NE(pairing, nullptr);
  QQuickItem* content = ViewSearch::find(pairing->contentItem(), QStringLiteral("pairingContent"));
  ASSERT_NE(content, nullptr);
  auto fits = [&] {
    const int height = qCeil(content->implicitHeight());
    return pairing->height() == height && pairing->minimumHeight() == height && pairing->maximumHeight() == height;
  };
  EXPECT_EQ(pairing->minimumWidth(), 500);
  EXPECT_EQ(pairing->maximumWidth(), 500);
  EXPECT_EQ(pairing->width(), 500);
  ASSERT_TRUE(QtWait::until([&] { return shell_.bluetoothBridge.status().pairing; }));
  EXPECT_TRUE(QtWait::until(fits)) << pairing->height() << " for " << content->implicitHeight();
  const qreal before = content->implicitHeight();
  shell_.radio->setState(ManagerState::unauthorized);  // a reason longer than the countdown
  ASSERT_TRUE(QtWait::until([&] { return content->implicitHeight() > before; }));
  EXPECT_TRUE(QtWait::until(fits)) << pairing->height() << " for " << content->implicitHeight();
  EXPECT_EQ(pairing->maximumWidth(), 500);
}

TEST_F(DesktopWindowsTest, ChromeShowsWhileThePointerIsAnywhereOverTheDeviceWindow) {
  shell_.device.setState(livePhone());
  load();
  QObject* controller = windowController();
  ASSERT_NE(controller, nullptr);
  QQuickItem* screen = find(main_->contentItem(), QStringLiteral("deviceScreen"));
  ASSERT_NE(screen, nullptr);
  auto lights = [&] { return controller->property("trafficLightsVisible").toBool(); };

  const QPoint onStrip(main_->width() / 2, 20);
  const QPoint onScreen = screen->mapToScene(QPointF(screen->width() / 2, screen->height() / 2)).toPoint();
  const QPoint onCapsule(main_->width() / 2, main_->height() - 30);
  const struct {
    const char* where;
    QPoint at;
  } places[] = {{"strip", onStrip}, {"screen", onScreen}, {"capsule", onCapsule}, {"screen again", onScreen}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    QTest::mouseMove(main_, place.at);
    EXPECT_TRUE(QtWait::until(lights, 2000));
  }
  // Leaving the window hides it.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(main_, &leave);
  EXPECT_TRUE(QtWait::until([&] { return !lights(); }, 2000));
}

TEST_F(DesktopWindowsTest, MenusAreAsWideAsTheirEntriesAndStayInTheWindow) {
  shell_.device.setState(livePhone());
  load();
  ASSERT_TRUE(QtWait::until([&] { return main_->width() < 430; }, 5000));
  for (const char* name : {"deviceCommandsMenu", "orientationMenu"}) {
    SCOPED_TRACE(name);
    QObject* menu = main_->findChild<QObject*>(QString::fromLatin1(name));
    ASSERT_NE(menu, nullptr);
    // Opened at the window's right edge, as a right click there does.
    menu->setProperty("x", main_->width() - 10);
    menu->setProperty("y", 40);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QtWait::until([&] { return menu->property("opened").toBool(); }, 5000));
    auto* background = menu->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    const QRectF shown = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), main_->width());
    const int count = menu->property("count").toInt();
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      ASSERT_NE(entry, nullptr);
      EXPECT_LE(entry->implicitWidth(), entry->width() + 0.5) << entry->property("text").toString().toStdString();
    }
    // The shortcuts in one column, right-aligned, clear of the menu's edge.
    std::vector<QRectF> keys;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (item->objectName() == QLatin1String("commandKeys") && item->isVisible()) {
        keys.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
      }
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(background);
    if (std::string_view(name) == "deviceCommandsMenu") {
      EXPECT_GE(keys.size(), 4u);
    }
    for (const QRectF& key : keys) {
      EXPECT_NEAR(key.right(), keys.front().right(), 0.5);
      EXPECT_LE(key.right(), shown.right() - 6);
    }
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(QtWait::until([&] { return !menu->property("visible").toBool(); }, 5000));
  }
}

// The « Appareil » menu in windows shorter than it (a landscape phone on a 1366 x 768
// screen, and shorter still with more entries): it stays inside the window, its entries close
// up where the style's height would not fit, and whatever still does not show is said by a
// scroll bar on its side (it scrolled with no sign, hiding entries), and can be scrolled to.
TEST_F(DesktopWindowsTest, DeviceMenuInAShortWindowSaysWhatItHides) {
  DeviceBridge::State landscape = livePhone();
  landscape.videoSize = QSizeF(2556, 1179);
  shell_.device.setState(landscape);
  load();
  ASSERT_TRUE(QtWait::until([&] { return main_->width() > main_->height(); }, 5000));
  QObject* menu = main_->findChild<QObject*>(QStringLiteral("deviceCommandsMenu"));
  ASSERT_NE(menu, nullptr);
  auto entryAt = [&](int i) {
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
    return entry;
  };
  const struct {
    int height;
    int added;  // entries other commands bring
  } cases[] = {{0, 0}, {330, 0}, {330, 4}, {220, 4}};  // 0: as the window opened
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " tall, " << c.added << " more entries");
    for (int i = 0; i < c.added; ++i) {
      QQmlComponent component(&engine_);
      component.setData("import QtQuick.Controls.Basic; MenuItem { text: \"Une commande de plus\" }", QUrl());
      QObject* entry = component.create();
      ASSERT_NE(entry, nullptr);
      QMetaObject::invokeMethod(menu, "addItem", Q_ARG(QQuickItem*, qobject_cast<QQuickItem*>(entry)));
    }
    if (c.height != 0) main_->resize(main_->width(), c.height);
    ASSERT_TRUE(QtWait::until([&] { return main_->contentItem()->height() == main_->height(); }, 5000));
    const int height = main_->height();
    menu->setProperty("x", 10);
    menu->setProperty("y", 10);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QtWait::until([&] { return menu->property("opened").toBool(); }, 5000));
    auto* list = menu->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    const int count = menu->property("count").toInt();
    double natural = 0;
    for (int i = 0; i < count; ++i) natural += entryAt(i)->implicitHeight();
    // Once its entries are laid out at their height.
    ASSERT_TRUE(QtWait::until(
        [&] {
          double laidOut = 0;
          for (int i = 0; i < count; ++i) laidOut += entryAt(i)->height();
          return std::abs(list->property("contentHeight").toReal() - laidOut) < 0.5 &&
                 std::abs(list->height() - std::min(laidOut, height - 12.0)) < 0.5;
        },
        5000))
        << "list " << list->height() << " content " << list->property("contentHeight").toReal() << " in " << height;
    const QRectF shown = sceneRect(list);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), height);
    const bool hides = list->property("contentHeight").toReal() > list->height() + 0.5;
    // Closed up only where the style's height would not fit.
    EXPECT_EQ(menu->property("compact").toBool(), natural > height - 12) << natural << " in " << height;
    // The menus a user meets on such a window do not fit whole.
    if (c.height == 220) {
      EXPECT_TRUE(hides);
    }
    QQuickItem* bar = nullptr;
    for (QQuickItem* child : list->childItems()) {
      if (child->objectName() == QLatin1String("menuScrollBar")) bar = child;
    }
    ASSERT_NE(bar, nullptr) << "no scroll bar";
    EXPECT_EQ(bar->isVisible() && bar->opacity() > 0, hides) << "hidden entries unsaid, or a bar for nothing";
    if (hides) {
      // Scrolled to its end, the last entry shows whole.
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
      QQuickItem* last = entryAt(count - 1);
      EXPECT_TRUE(QtWait::until([&] { return sceneRect(last).bottom() <= shown.bottom() + 0.5; }, 5000))
          << sceneRect(last).bottom() << " below " << shown.bottom();
    }
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(QtWait::until([&] { return !menu->property("visible").toBool(); }, 5000));
  }
}

TEST_F(DesktopWindowsTest, EmptyWindowShowsAWayToSettingsAboutAndQuit) {
  load();
  QQuickItem* button = find(main_->contentItem(), QStringLiteral("windowMenuButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(drawn(button));  // without the pointer over the window
  EXPECT_TRUE(main_->contentItem()->contains(sceneRect(button).center()));
  QObject* menu = main_->findChild<QObject*>(QStringLiteral("windowMenu"));
  ASSERT_NE(menu, nullptr);
  QSignalSpy quit(&engine_, &QQmlEngine::quit);

  // Each entry, chosen with the mouse: what it opens.
  const struct {
    const char* entry;
    bool settings;
    int tab;
    int quits;
  } entries[] = {{"Réglages…", true, 1, 0}, {"À propos de Vantel", true, 3, 0}, {"Quitter Vantel", false, 1, 1}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    shell_.app.setShowSettings(false);
    shell_.app.setSettingsTab(1);
    QTest::mouseClick(main_, Qt::LeftButton, Qt::NoModifier, sceneRect(button).center().toPoint());
    ASSERT_TRUE(QtWait::until([&] { return menu->property("opened").toBool(); }, 5000));
    QQuickItem* chosen = nullptr;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      if (entry != nullptr && entry->property("text").toString() == QString::fromUtf8(e.entry)) chosen = entry;
    }
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(main_->contentItem()->contains(sceneRect(chosen).center()));
    QTest::mouseClick(main_, Qt::LeftButton, Qt::NoModifier, sceneRect(chosen).center().toPoint());
    EXPECT_TRUE(QtWait::until([&] { return !menu->property("visible").toBool(); }, 5000));
    EXPECT_EQ(shell_.app.showSettings(), e.settings);
    EXPECT_EQ(shell_.app.settingsTab(), e.tab);
    EXPECT_EQ(quit.count(), e.quits);
  }
}

TEST_F(DesktopWindowsTest, ZoomFitsTheScreenInThePhonesShapeAndTogglesBack) {
  shell_.device.setState(livePhone());
  load();
  QObject* controller = windowController();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(QtWait::until([&] { return main_->width() < 430; }, 5000));
  const QRect before = main_->geometry();
  const QRect screen = available(main_);

  // The window the screen holds, inside its margins, with no band beside the phone's screen.
  QMetaObject::invokeMethod(controller, "zoom");
  ASSERT_TRUE(QtWait::until([&] { return main_->height() == screen.height() - 16; }, 5000)) << main_->height();
  EXPECT_TRUE(screen.contains(main_->geometry()));
  const CGSize size{double(main_->width()), double(main_->height())};
  const CGSize fitted = WindowController::screenArea(size, {1179, 2556});
  EXPECT_NEAR(fitted.width + WindowController::chrome.width, size.width, 1);

  QMetaObject::invokeMethod(controller, "zoom");
  EXPECT_TRUE(QtWait::until([&] { return main_->geometry() == before; }, 5000)) << main_->height();
}

// The application animates, as it does outside tests.
class AnimatedWindowTest : public ::testing::Test {
 protected:
  ShellFixture shell_{/*animated=*/true};
  QQmlApplicationEngine engine_;
};

TEST_F(AnimatedWindowTest, NothingAnimatesUnseen) {
  engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  ASSERT_EQ(engine_.rootObjects().size(), 1);
  auto* window = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
  ASSERT_TRUE(QtWait::exposed(window));
  // The empty state breathes while it shows in the active window, and rests in the background.
  window->requestActivate();
  ASSERT_TRUE(QtWait::active(window));
  EXPECT_TRUE(QtWait::until([&] { return runningAnimations(window) > 0; }, 5000));
  EXPECT_EQ(unseenAnimations(window), QStringList{});
  {
    QQuickWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QtWait::active(&other));
    EXPECT_TRUE(QtWait::until([&] { return runningAnimations(window) == 0; }, 5000)) << runningAnimations(window);
  }
  window->requestActivate();
  ASSERT_TRUE(QtWait::active(window));
  EXPECT_TRUE(QtWait::until([&] { return runningAnimations(window) > 0; }, 5000));

  // Left alone in front, the empty window ends its breath and rests; the pointer wakes it.
  QQuickItem* emptyState = ViewSearch::find(window->contentItem(), QStringLiteral("emptyState"));
  ASSERT_NE(emptyState, nullptr);
  emptyState->setProperty("restAfter", 100);
  QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
  EXPECT_TRUE(QtWait::until([&] { return runningAnimations(window) == 0; }, 30000)) << runningAnimations(window);
  EXPECT_TRUE(window->isActive());
  emptyState->setProperty("restAfter", 20000);
  QTest::mouseMove(window, QPoint(window->width() / 2 + 20, window->height() / 2));
  EXPECT_TRUE(QtWait::until([&] { return runningAnimations(window) > 0; }, 5000));

  struct Case {
    const char* what;
    bool bluetooth;
    const char* control;
  };
  const Case cases[] = {
      {"ready", true, "ready"},
      {"connecting over Bluetooth, banner shown", true, "connecting"},
      {"starting WebDriverAgent, no banner", false, "connecting"},
      {"failed", true, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceBridge::State state = livePhone();
    state.bluetoothChannel = c.bluetooth;
    state.control = QString::fromLatin1(c.control);
    shell_.device.setState(state);
    // Once the device window has faded in over the empty state, only what shows may move.
    ASSERT_TRUE(QtWait::until([&] { return unseenAnimations(window).isEmpty(); }, 5000))
        << unseenAnimations(window).join(QStringLiteral(", ")).toStdString();
  }
  // Live and ready, the window has nothing to animate at all.
  DeviceBridge::State ready;
  ready.present = true;
  ready.name = QStringLiteral("iPhone de Test");
  ready.deviceNames = {ready.name};
  ready.videoSize = QSizeF(1179, 2556);
  ready.videoState = QStringLiteral("live");
  ready.control = QStringLiteral("ready");
  shell_.device.setState(ready);
  EXPECT_TRUE(QtWait::until([&] { return runningAnimations(window) == 0; }, 8000)) << runningAnimations(window);
}

}  // namespace
}  // namespace vantel
