// The main window's views, loaded in this process as the application loads them.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"
#include "ui/app_bridge.hpp"
#include "ui/french_typography.hpp"
#include "ui/settings_defaults.hpp"

namespace vantel {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(QtWait::exposed(window_));
  }

  static QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findItem(child, objectName)) return found;
    }
    return nullptr;
  }

  static void collectTexts(QQuickItem* item, std::multiset<QString>& texts) {
    if (item->inherits("QQuickText") && item->isVisible()) texts.insert(item->property("text").toString());
    for (QQuickItem* child : item->childItems()) collectTexts(child, texts);
  }

  ShellFixture shell_;
  AppBridge& bridge_ = shell_.app;
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(MainWindowTest, IsAFramelessTransparentWindowOfTheDefaultSize) {
  EXPECT_EQ(window_->title(), "Vantel");
  EXPECT_TRUE(window_->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window_->color(), QColor(Qt::transparent));
  // No taller than the room the screen has (the offscreen one is 800 x 800).
  const QSize room = window_->screen()->availableGeometry().size() - QSize(16, 16);
  EXPECT_EQ(window_->size(), QSize(430, std::min(900, room.height())));
  EXPECT_EQ(window_->minimumSize(), QSize(240, 300));
}

TEST_F(MainWindowTest, EmptyStateShowsItsTextsExactly) {
  std::multiset<QString> texts;
  collectTexts(window_->contentItem(), texts);
  std::multiset<QString> expected;
  for (const char* text : {
           "Branchez votre iPhone",
           "Avec un câble USB. Déverrouillez-le et touchez « Se fier » s'il le demande.",
           "La vidéo arrive par le câble USB.",
           "Le contrôle passe par le Bluetooth de l'ordinateur.",
           "Rien n'est installé sur l'iPhone, rien ne quitte cet ordinateur.",
           "Associer l'iPhone en Bluetooth…",
       }) {
    // Laid out with no-break spaces where French typography wants them.
    expected.insert(FrenchTypography::withNoBreakSpaces(QString::fromUtf8(text)));
  }
  EXPECT_EQ(texts, expected);
}

TEST_F(MainWindowTest, PairingButtonAsksForThePairingSheet) {
  auto* button = findItem(window_->contentItem(), QStringLiteral("pairingButton"));
  ASSERT_NE(button, nullptr);
  QSignalSpy changed(&bridge_, &AppBridge::showPairingChanged);
  const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_TRUE(bridge_.showPairing());
  EXPECT_EQ(changed.count(), 1);
}

// Settings that will not outlive the run are said in the window, not only in the log, and the
// notice goes once the settings are saved again.
TEST(MainWindowSettingsNotice, SettingsThatCannotBeSavedAreSaidInTheWindow) {
  QTemporaryDir home;
  QFile blocker(home.filePath(QStringLiteral("Vantel")));  // a file where the folder goes
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const auto store = SettingsDefaults::open(home.filePath(QStringLiteral("Vantel/Vantel.json")));
  ShellFixture shell(/*animated=*/false, store.get());
  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  ASSERT_EQ(engine.rootObjects().size(), 1);
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  ASSERT_TRUE(QtWait::exposed(window));

  QQuickItem* notice = ViewSearch::find(window->contentItem(), QStringLiteral("settingsNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  const QString said = notice->property("text").toString();
  EXPECT_TRUE(said.contains(QStringLiteral("ne peuvent pas être enregistrés"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("perdus à la fermeture"))) << said.toStdString();

  ASSERT_TRUE(QFile::remove(blocker.fileName()));
  shell.settingsBridge.setPlayAudio(true);
  EXPECT_TRUE(QtWait::until([&] { return !notice->isVisible(); }));
}

}  // namespace
}  // namespace vantel
