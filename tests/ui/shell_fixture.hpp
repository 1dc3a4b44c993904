#pragma once
// What the shell creates before it loads the views, for tests: the main loop, settings in
// memory, the Bluetooth control on a simulated radio with every queue on the GUI thread but
// the driver's, and the bridges the views reach as singletons.

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <ostream>
#include <set>

#include "app/app_settings.hpp"
#include "app/bluetooth_control.hpp"
#include "bluetooth/sim/simulated_radio.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bluetooth_bridge.hpp"
#include "ui/device_bridge.hpp"
#include "ui/qt_main_executor.hpp"
#include "ui/settings_bridge.hpp"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vantel {

struct ShellFixture {
  // `animated`: the views run their animations, as the application does.
  // `store`: the settings the panes read and write, when not the in-memory `defaults`.
  explicit ShellFixture(bool animated = false, Defaults* store = nullptr)
      : settingsStore(store), app{/*forceDark=*/false, animated} {
    radio->setState(ManagerState::poweredOn);
  }

  QtMainExecutor main;
  InMemoryDefaults defaults;
  Defaults* settingsStore;
  AppSettings settings{settingsStore != nullptr ? *settingsStore : defaults, "/nonexistent/data"};
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  std::shared_ptr<BluetoothControl> bluetooth = BluetoothControl::create(BluetoothControl::Platform{
      radio->managerFactory(), main, defaults, SystemWallClock::shared(), &main, [](double) {},
      [] { return std::optional<std::string>("Bureau de Lou"); }});
  AppBridge app{/*forceDark=*/false, /*animated=*/false};
  BluetoothBridge bluetoothBridge{bluetooth, main};
  DeviceBridge device{main, {}, {}};
  int restarts = 0;
  SettingsBridge settingsBridge{settings, [this] { ++restarts; },
                                [] { return std::vector<SettingsBridge::VideoSource>{{"serial:Acme_0042", "USB Video"}}; }};
};

namespace ViewSearch {

inline QQuickItem* find(QQuickItem* item, const QString& objectName) {
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find(child, objectName)) return found;
  }
  return nullptr;
}

// The texts on screen: visible Text items whose every ancestor is visible.
inline void texts(QQuickItem* item, std::multiset<QString>& found) {
  if (!item->isVisible() || item->opacity() == 0) return;
  // Labels, selectable texts, and the values shown by fields and pickers.
  const bool shown = item->inherits("QQuickText") ||
                     ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
                      !item->property("text").toString().isEmpty());
  if (shown) found.insert(item->property("text").toString().replace(QChar(0xA0), u' '));
  for (QQuickItem* child : item->childItems()) texts(child, found);
}

inline std::multiset<QString> texts(QQuickWindow* window) {
  std::multiset<QString> found;
  texts(window->contentItem(), found);
  return found;
}

inline QQuickWindow* topLevel(const QString& objectName) {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == objectName && window->isVisible()) return qobject_cast<QQuickWindow*>(window);
  }
  return nullptr;
}

}  // namespace ViewSearch
}  // namespace vantel
