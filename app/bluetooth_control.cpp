#include "app/bluetooth_control.hpp"

#include "app/host_texts.hpp"
#include "core/runtime/app_identity.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

std::shared_ptr<BluetoothControl> BluetoothControl::create(Platform platform) {
  auto control = std::shared_ptr<BluetoothControl>(new BluetoothControl(platform));
  std::weak_ptr<BluetoothControl> weak = control;
  control->peripheral_->setOnStatus([weak](const BLEHIDStatus& status) {
    if (auto strong = weak.lock()) strong->receive(status);
  });
  return control;
}

BluetoothControl::BluetoothControl(Platform platform) : hostName_(std::move(platform.hostName)), main_(platform.main) {
  Executor* queue = platform.peripheralQueue;
  if (queue == nullptr) {
    ownQueue_ = std::make_unique<ThreadQueue>(AppIdentity::queueLabel("bluetooth"));
    queue = ownQueue_.get();
  }
  peripheral_ = BLEHIDPeripheral::create(
      "Vantel", platform.defaults,
      BLEHIDPeripheral::Platform{std::move(platform.makeManager), *queue, platform.main, platform.wallClock});
  driver_ = std::make_unique<HIDInputDriver>(
      AppIdentity::queueLabel("hid"), [peripheral = peripheral_](const HIDReport& report) { peripheral->send(report); },
      std::move(platform.sleep));
}

void BluetoothControl::receive(const BLEHIDStatus& status) {
  // Nothing may stay pressed for the next iPhone.
  if (status.connected == 0 && status_.get().connected > 0) driver_->releaseAll();
  latest_ = status;
  using Case = BLEHIDStatus::State::Case;
  if (status.state.kind() != Case::starting) {
    serviceTimer_.cancel();
    serviceTimer_ = {};
    status_.set(status);
    return;
  }
  // Starting: bluetoothd answers within a moment when it runs; a radio that stays here has
  // none, and a spinner would wait for ever.
  if (status_.get().state.kind() == Case::serviceStopped) {
    BLEHIDStatus stopped = status;
    stopped.state = BLEHIDStatus::State::serviceStopped();
    status_.set(stopped);
    return;
  }
  status_.set(status);
  if (serviceTimer_.isValid()) return;
  std::weak_ptr<BluetoothControl> weak = weak_from_this();
  serviceTimer_ = main_.postAfter(serviceWait, [weak] {
    const auto self = weak.lock();
    if (!self || self->latest_.state.kind() != Case::starting) return;
    Log::bluetooth().error("The Bluetooth service did not answer within {} s", serviceWait);
    BLEHIDStatus stopped = self->latest_;
    stopped.state = BLEHIDStatus::State::serviceStopped();
    self->status_.set(stopped);
  });
}

std::optional<ControlState> BluetoothControl::problem() const { return problem(status_.get(), hostName_()); }

std::optional<ControlState> BluetoothControl::problem(const BLEHIDStatus& status,
                                                      const std::optional<std::string>& hostName) {
  using Case = BLEHIDStatus::State::Case;
  switch (status.state.kind()) {
    case Case::starting: return ControlState::connecting("Démarrage du Bluetooth…");
    case Case::unauthorized:
      return ControlState::failed(std::string(HostTexts::bluetoothRefusedControl));
    case Case::poweredOff: return ControlState::off(std::string(HostTexts::bluetoothOffControl));
    case Case::unsupported: return ControlState::failed(std::string(HostTexts::bluetoothUnsupportedControl));
    case Case::serviceStopped: return ControlState::off(std::string(HostTexts::bluetoothServiceStoppedControl));
    case Case::failed: return ControlState::failed(status.state.failureText());
    case Case::ready: break;
  }
  if (status.connected > 0) return std::nullopt;
  if (status.untrusted > 0 && !status.pairing) {
    return ControlState::off("Un iPhone est connecté mais pas encore autorisé : cliquez sur « Associer ».");
  }
  if (status.pairing) {
    return ControlState::connecting("Associez l'iPhone : Réglages > Bluetooth > « " + hostName.value_or(std::string(HostTexts::thisComputer)) +
                                    " ».");
  }
  if (status.trustedCount > 0) {
    return ControlState::connecting("En attente de l'iPhone associé (Bluetooth activé, à portée).");
  }
  return ControlState::off("Vidéo seule. Cliquez sur « Associer » pour contrôler l'iPhone.");
}

void BluetoothControl::flush() {
  driver_->flush();
  if (ownQueue_) ownQueue_->flush();
}

}  // namespace vantel
