#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <string>
#include <vector>

#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"
#include "ui/simulation_bridge.hpp"

namespace vantel {
namespace {

// Whether the « Appareil » menu ends with the « Simulation » submenu.
bool deviceMenuOffersSimulation(QObject* root) {
  for (QObject* menu : root->findChildren<QObject*>()) {
    if (!menu->inherits("QQuickMenu") || menu->property("title").toString() != "Appareil") continue;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (item != nullptr && item->property("text").toString() == "Simulation") return true;
    }
  }
  return false;
}

// The menu's entries reach the virtual phone, and their texts follow the state it reports.
class SimulationMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto record = [this](const char* name, bool unplugs, bool locks) {
      return [this, name, unplugs, locks](SimulationBridge::Report report) {
        calls_.push_back(name);
        if (unplugs) phone_.plugged = !phone_.plugged;
        if (locks) phone_.locked = !phone_.locked;
        report(phone_);
      };
    };
    SimulationBridge::shared().setActions(
        {record("turn", false, false), record("togglePlugged", true, false), record("pressLock", false, true)});
    engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine_.rootObjects().size(), 1);
    root_ = engine_.rootObjects().first();
  }
  void TearDown() override { SimulationBridge::shared().setActions({}); }

  QObject* entry(const char* objectName) { return root_->findChild<QObject*>(QString::fromUtf8(objectName)); }
  QString text(const char* objectName) { return entry(objectName)->property("text").toString(); }
  void trigger(const char* objectName) {
    ASSERT_NE(entry(objectName), nullptr) << objectName;
    QMetaObject::invokeMethod(entry(objectName), "triggered");
  }

  ShellFixture shell_;
  SimulationBridge::State phone_;
  std::vector<std::string> calls_;
  QQmlApplicationEngine engine_;
  QObject* root_ = nullptr;
};

TEST_F(SimulationMenuTest, EntriesDriveThePhoneAndFollowItsState) {
  EXPECT_TRUE(deviceMenuOffersSimulation(root_));
  ASSERT_NE(entry("simulationTurn"), nullptr);
  EXPECT_EQ(text("simulationTurn"), "Tourner l'iPhone");
  EXPECT_EQ(text("simulationPlug"), "Débrancher l'iPhone");
  EXPECT_EQ(text("simulationLock"), "Verrouiller l'iPhone");

  trigger("simulationTurn");
  trigger("simulationLock");
  ASSERT_TRUE(QtWait::until([&] { return text("simulationLock") == "Déverrouiller l'iPhone"; }, 2000));
  trigger("simulationPlug");
  ASSERT_TRUE(QtWait::until([&] { return text("simulationPlug") == "Rebrancher l'iPhone"; }, 2000));
  EXPECT_FALSE(entry("simulationTurn")->property("enabled").toBool()) << "an unplugged phone cannot be turned";
  trigger("simulationPlug");
  ASSERT_TRUE(QtWait::until([&] { return text("simulationPlug") == "Débrancher l'iPhone"; }, 2000));
  EXPECT_EQ(calls_, (std::vector<std::string>{"turn", "pressLock", "togglePlugged", "togglePlugged"}));
}

// Without --simulate there is no « Simulation » menu in « Appareil ».
TEST(SimulationMenu, AbsentWithoutTheSimulation) {
  ShellFixture shell;
  SimulationBridge::shared().setActions({});
  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
  ASSERT_EQ(engine.rootObjects().size(), 1);
  EXPECT_FALSE(deviceMenuOffersSimulation(engine.rootObjects().first()));
}

}  // namespace
}  // namespace vantel
