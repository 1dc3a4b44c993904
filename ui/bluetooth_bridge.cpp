#include "ui/bluetooth_bridge.hpp"

#include <QJSEngine>

#include "app/settings_panes.hpp"

namespace vantel {

namespace {
BluetoothBridge* current = nullptr;
}

BluetoothBridge::BluetoothBridge(std::shared_ptr<BluetoothControl> bluetooth, Executor& main)
    : bluetooth_(std::move(bluetooth)), main_(main), status_(bluetooth_->status().get()) {
  if (current != nullptr) qFatal("BluetoothBridge: only one instance may exist");
  current = this;
  subscription_ = bluetooth_->status().subscribe(main_, [this](const BLEHIDStatus& status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
  });
}

BluetoothBridge::~BluetoothBridge() {
  subscription_ = {};
  current = nullptr;
}

BluetoothBridge* BluetoothBridge::create(QQmlEngine*, QJSEngine*) {
  if (current == nullptr) qFatal("BluetoothBridge: the shell creates the instance before loading the views");
  QJSEngine::setObjectOwnership(current, QJSEngine::CppOwnership);
  return current;
}

BluetoothBridge* BluetoothBridge::instance() { return current; }

bool BluetoothBridge::canForget() const { return SettingsPanes::canForget(status_.trustedCount); }

std::optional<std::string> BluetoothBridge::hostName() const { return bluetooth_->hostName(); }

void BluetoothBridge::forgetAll() { forgetTrustedIPhones(*bluetooth_); }

}  // namespace vantel
