#pragma once
// What the views see of the application's Bluetooth control: the peripheral's latest status,
// this machine's name, and the operations of the pairing sheet and the control settings.
// The shell owns the one instance; QML reaches it as the singleton `BluetoothBridge`.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/bluetooth_control.hpp"
#include "core/runtime/observable.hpp"

class QQmlEngine;
class QJSEngine;

namespace vantel {

class BluetoothBridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int trustedCount READ trustedCount NOTIFY statusChanged)
  Q_PROPERTY(bool pairing READ pairing NOTIFY statusChanged)
  Q_PROPERTY(int connected READ connected NOTIFY statusChanged)
  Q_PROPERTY(bool canForget READ canForget NOTIFY statusChanged)

 public:
  // `main` is the executor the status arrives on; `bluetooth` must outlive the bridge.
  BluetoothBridge(std::shared_ptr<BluetoothControl> bluetooth, Executor& main);
  ~BluetoothBridge() override;

  static BluetoothBridge* create(QQmlEngine* engine, QJSEngine* scriptEngine);
  static BluetoothBridge* instance();

  const BLEHIDStatus& status() const { return status_; }
  int trustedCount() const { return static_cast<int>(status_.trustedCount); }
  bool pairing() const { return status_.pairing; }
  int connected() const { return static_cast<int>(status_.connected); }
  bool canForget() const;
  // Read now, never cached: the machine can be renamed while the application runs.
  std::optional<std::string> hostName() const;

  Executor& main() const { return main_; }
  BluetoothControl& control() const { return *bluetooth_; }

  // The confirmed "Oublier" of the control settings.
  Q_INVOKABLE void forgetAll();

 signals:
  void statusChanged();

 private:
  std::shared_ptr<BluetoothControl> bluetooth_;
  Executor& main_;
  BLEHIDStatus status_;
  Subscription subscription_;
};

}  // namespace vantel
