#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>

#include "tests/ui/qt_wait.hpp"
#include "tests/ui/shell_fixture.hpp"

namespace vantel {
namespace {

// A node of the tree assistive technologies read, as they read it.
struct Node {
  QString name;
  QAccessible::Role role;
  QStringList actions;
};

std::vector<Node> tree(QWindow* window) {
  std::vector<Node> nodes;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (node == nullptr || depth > 60 || node->state().invisible) return;
    QStringList actions;
    if (auto* action = node->actionInterface()) actions = action->actionNames();
    nodes.push_back({node->text(QAccessible::Name), node->role(), actions});
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
  };
  walk(QAccessible::queryAccessibleInterface(window), 0);
  return nodes;
}

class AccessibilityTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QAccessible::setActive(true);
    engine_.load(QUrl(QStringLiteral("qrc:/Vantel/Main.qml")));
    ASSERT_EQ(engine_.rootObjects().size(), 1);
  }

  QQuickWindow* open(const QString& objectName) {
    QQuickWindow* window = nullptr;
    if (!QtWait::until([&] { return (window = ViewSearch::topLevel(objectName)) != nullptr; }, 5000)) return nullptr;
    EXPECT_TRUE(QtWait::exposed(window));
    return window;
  }

  ShellFixture shell_;
  QQmlApplicationEngine engine_;
};

struct Expected {
  QString name;
  QAccessible::Role role;
};

// Each window of the application, as assistive technologies find it.
struct Shown {
  QString window;
  std::vector<Node> nodes;
};

class EveryWindow : public AccessibilityTreeTest {
 protected:
  std::vector<Shown> everyWindow() {
    std::vector<Shown> windows;
    shell_.app.setShowPairing(true);
    if (auto* sheet = open(QStringLiteral("pairingSheet"))) windows.push_back({"pairing", tree(sheet)});
    shell_.app.setShowPairing(false);
    for (int tab = 0; tab < 4; ++tab) {
      shell_.app.setSettingsTab(tab);
      shell_.app.setShowSettings(true);
      if (auto* settings = open(QStringLiteral("settingsWindow"))) {
        windows.push_back({"settings " + QString::number(tab), tree(settings)});
      }
    }
    shell_.app.setShowSettings(false);
    auto* main = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    if (QtWait::exposed(main)) windows.push_back({"empty", tree(main)});
    DeviceBridge::State phone;
    phone.present = true;
    phone.name = QStringLiteral("iPhone de Test");
    phone.deviceNames = {phone.name};
    phone.videoSize = {1179, 2556};
    phone.videoState = QStringLiteral("live");
    phone.control = QStringLiteral("ready");
    shell_.device.setState(phone);
    if (QtWait::until([&] { return ViewSearch::find(main->contentItem(), QStringLiteral("deviceScreen")); }, 5000)) {
      windows.push_back({"device", tree(main)});
    }
    return windows;
  }
};

TEST_F(EveryWindow, TextsAndControlsAreNamedInTheTree) {
  const QString version = shell_.settingsBridge.versionText();
  const std::pair<QString, std::vector<Expected>> cases[] = {
      {"pairing",
       {{"Une seule fois. Rien à installer sur l'iPhone, aucun compte développeur.", QAccessible::StaticText}}},
      {"settings 0",
       {{"Réglages", QAccessible::PageTabList},
        {"Général", QAccessible::PageTab},
        {"Confidentialité : Aucune donnée ne quitte cet ordinateur. Le texte saisi n'est jamais enregistré.",
         QAccessible::StaticText}}},
      {"settings 2", {{"Source vidéo", QAccessible::ComboBox}}},
      {"settings 3",
       {{"Vantel", QAccessible::Heading},
        {version, QAccessible::StaticText},
        {"L'écran de votre iPhone sur l'ordinateur, piloté à la souris et au clavier.", QAccessible::StaticText},
        {shell_.settingsBridge.copyright(), QAccessible::StaticText},
        {"Site", QAccessible::Link},
        {"Code source", QAccessible::Link}}},
      {"empty",
       {{"Le contrôle passe par le Bluetooth de l'ordinateur.", QAccessible::StaticText},
        {"Associer l'iPhone en Bluetooth…", QAccessible::Button}}},
      {"device", {{"iPhone de Test", QAccessible::StaticText}, {"Capture d'écran", QAccessible::Button}}},
  };
  const auto windows = everyWindow();
  ASSERT_EQ(windows.size(), 7u);
  for (const auto& [window, expected] : cases) {
    const auto shown = std::find_if(windows.begin(), windows.end(), [&](const Shown& w) { return w.window == window; });
    ASSERT_NE(shown, windows.end()) << window.toStdString();
    for (const auto& want : expected) {
      const bool found = std::any_of(shown->nodes.begin(), shown->nodes.end(), [&](const Node& node) {
        return node.name == want.name && node.role == want.role;
      });
      EXPECT_TRUE(found) << window.toStdString() << ": " << want.name.toStdString() << " as role " << want.role;
    }
  }
}

// A screen reader offers each action once: a role that lists Press and a handler that adds it
// again made "Press, Press".
TEST_F(EveryWindow, NoNodeListsAnActionTwice) {
  int withActions = 0;
  for (const auto& window : everyWindow()) {
    for (const auto& node : window.nodes) {
      if (node.actions.isEmpty()) continue;
      ++withActions;
      QStringList once = node.actions;
      EXPECT_EQ(once.removeDuplicates(), 0) << window.window.toStdString() << ": " << node.name.toStdString()
                                            << " lists " << node.actions.join(", ").toStdString();
    }
  }
  EXPECT_GE(withActions, 20);
}

}  // namespace
}  // namespace vantel
