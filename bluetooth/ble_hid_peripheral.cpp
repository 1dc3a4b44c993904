#include "bluetooth/ble_hid_peripheral.hpp"

#include <algorithm>

#include "bluetooth/hid_gatt_database.hpp"
#include "bluetooth/trust_store.hpp"

namespace vantel {

std::string shortIdentifier(const UUID& identifier) { return identifier.uuidString().substr(0, 8); }

std::shared_ptr<BLEHIDPeripheral> BLEHIDPeripheral::create(std::string localName, Defaults& defaults,
                                                           Platform platform) {
  return std::shared_ptr<BLEHIDPeripheral>(new BLEHIDPeripheral(std::move(localName), defaults, std::move(platform)));
}

BLEHIDPeripheral::BLEHIDPeripheral(std::string localName, Defaults& defaults, Platform platform)
    : localName_(std::move(localName)),
      queue_(platform.queue),
      main_(platform.main),
      wallClock_(platform.wallClock),
      makeManager_(std::move(platform.makeManager)),
      log_(Log::bluetooth()),
      defaults_(defaults),
      policy_(TrustStore::load(defaults, trustedKey)) {}

void BLEHIDPeripheral::onQueue(std::function<void(BLEHIDPeripheral&)> work) {
  queue_.post(weakJob(weak_from_this(), std::move(work)));
}

std::optional<HIDReportID> BLEHIDPeripheral::inputKind(const CharacteristicRef& characteristic) const {
  for (const auto& [kind, input] : inputs_) {
    if (input == characteristic) return kind;
  }
  return std::nullopt;
}

void BLEHIDPeripheral::start() {
  onQueue([](BLEHIDPeripheral& self) {
    if (self.manager_) return;
    self.manager_ = self.makeManager_(self.weak_from_this(), self.queue_, PeripheralManagerOptions{true});
  });
}

void BLEHIDPeripheral::stop() {
  onQueue([](BLEHIDPeripheral& self) {
    if (self.manager_) {
      self.manager_->stopAdvertising();
      self.manager_->removeAllServices();
    }
    self.outbox_.removeAll();
  });
}

void BLEHIDPeripheral::peripheralManagerDidUpdateState(PeripheralManager& manager) {
  const auto state = manager.state();
  log_.notice("Bluetooth state {}", static_cast<std::int64_t>(state));
  // A build in progress is void once the radio leaves poweredOn: its late callbacks must
  // neither add the rest nor report a failure.
  if (state != ManagerState::poweredOn) {
    servicesToAdd_.clear();
    serviceInFlight_.reset();
  }
  removeUntrustedBonds();
  switch (state) {
    case ManagerState::unsupported: status_.state = BLEHIDStatus::State::unsupported(); break;
    case ManagerState::unauthorized: status_.state = BLEHIDStatus::State::unauthorized(); break;
    case ManagerState::poweredOff:
      status_.state = BLEHIDStatus::State::poweredOff();
      published_ = false;
      subscriptions_.clear();
      break;
    case ManagerState::poweredOn: powerOn(); break;
    default: status_.state = BLEHIDStatus::State::starting(); break;
  }
  publish();
}

void BLEHIDPeripheral::powerOn() {
  manager_->removeAllServices();
  published_ = false;
  subscriptions_.clear();
  pending_.clear();
  auto db = HIDGattDatabase::build();
  serviceChanged_ = db.serviceChanged;
  controlPoint_ = db.controlPoint;
  keyboardOutput_ = db.keyboardOutput;
  inputs_ = std::move(db.inputs);
  servicesToAdd_ = std::move(db.services);
  serviceInFlight_.reset();
  addNextService();
}

void BLEHIDPeripheral::addNextService() {
  if (!manager_) return;
  if (!servicesToAdd_.empty()) {
    serviceInFlight_ = servicesToAdd_.front();
    servicesToAdd_.erase(servicesToAdd_.begin());
    manager_->addService(serviceInFlight_);
    return;
  }
  published_ = true;
  status_.state = BLEHIDStatus::State::ready();
  log_.notice("HID service published");
  updateAdvertising();
  publish();
}

void BLEHIDPeripheral::didAddService(PeripheralManager&, const ServiceRef& service,
                                     const std::optional<BluetoothError>& error) {
  if (!service || service != serviceInFlight_) return;
  serviceInFlight_.reset();
  // Services go by their full 128-bit form, unlike characteristics.
  const auto uuidText = service->uuid.value().uuidString();
  if (!error) {
    log_.notice("Service added {}", uuidText);
    addNextService();
    return;
  }
  log_.error("Cannot add service {}: {}", uuidText, error->localizedDescription);
  servicesToAdd_.clear();
  status_.state = BLEHIDStatus::State::failed("Service Bluetooth refusé : " + error->localizedDescription);
  publish();
}

void BLEHIDPeripheral::updateAdvertising() {
  if (!manager_ || !published_) return;
  const bool connectedTrusted = std::any_of(subscriptions_.begin(), subscriptions_.end(),
                                            [&](const auto& entry) { return policy_.isTrusted(entry.first); });
  if (policy_.shouldAdvertise(connectedTrusted, wallNow())) {
    if (!manager_->isAdvertising()) {
      manager_->startAdvertising(AdvertisementData{localName_, {BluetoothUUID::fromShort(0x1812)}});
    }
    status_.advertising = true;
  } else {
    if (manager_->isAdvertising()) {
      manager_->stopAdvertising();
      log_.notice("Advertising stopped");
    }
    status_.advertising = false;
  }
}

void BLEHIDPeripheral::didStartAdvertising(PeripheralManager&, const std::optional<BluetoothError>& error) {
  if (error && error->code != BluetoothError::advertisingAlreadyOn) {
    log_.error("Advertising failed: {}", error->localizedDescription);
    status_.advertising = false;
  } else {
    log_.notice("Advertising as {}", localName_);
  }
  publish();
}

void BLEHIDPeripheral::didReceiveReadRequest(PeripheralManager& manager, const ATTRequestRef& request) {
  const auto& uuid = request->characteristic->uuid;
  log_.notice("Read {} by {}", uuid.uuidString(), shortIdentifier(request->central->identifier));
  Bytes value;
  if (uuid == GattUUID::protocolMode) {
    value = {0x01};  // Report Protocol mode
  } else if (uuid == GattUUID::batteryLevel) {
    value = {0x64};  // always full
  } else if (uuid == GattUUID::report) {
    // An all-zero report, never the last one sent.
    if (request->characteristic == keyboardOutput_) {
      value = {0x00};
    } else if (const auto kind = inputKind(request->characteristic)) {
      value.assign(HIDReportIDs::length(*kind), 0);
    }
  } else {
    manager.respond(*request, ATTResult::attributeNotFound);
    return;
  }
  if (request->offset > value.size()) {
    manager.respond(*request, ATTResult::invalidOffset);
    return;
  }
  request->value.assign(value.begin() + static_cast<std::ptrdiff_t>(request->offset), value.end());
  manager.respond(*request, ATTResult::success);
}

void BLEHIDPeripheral::publish() {
  const auto now = wallNow();
  status_.pairing = policy_.isPairing(now);
  status_.connected = std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                    [&](const auto& entry) { return policy_.isTrusted(entry.first); });
  status_.trustedCount = static_cast<std::int64_t>(policy_.trusted().size());
  status_.untrusted = static_cast<std::int64_t>(pending_.size());
  main_.post(weakJob(weak_from_this(), [status = status_](BLEHIDPeripheral& self) {
    if (self.onStatus_) self.onStatus_(status);
  }));
}

}  // namespace vantel
