// Delivery of reports to trusted subscribers, with the outbox that waits out a full
// transmit queue, and the subscription and write handlers that feed it.

#include "bluetooth/ble_hid_peripheral.hpp"
#include "bluetooth/hid_gatt_database.hpp"

namespace vantel {

void BLEHIDPeripheral::send(const HIDReport& report) {
  onQueue([report](BLEHIDPeripheral& self) {
    if (self.targets(report.id()).empty()) return;
    self.outbox_.push(report);
    self.drain();
  });
}

std::vector<CentralRef> BLEHIDPeripheral::targets(HIDReportID kind) const {
  std::vector<CentralRef> result;
  for (const auto& [identifier, kinds] : subscriptions_) {
    if (!kinds.contains(kind) || !policy_.isTrusted(identifier)) continue;
    if (const auto central = centrals_.find(identifier); central != centrals_.end()) result.push_back(central->second);
  }
  return result;
}

void BLEHIDPeripheral::drain() {
  if (!manager_) return;
  if (pendingIndication_) {
    if (!manager_->updateValue(pendingIndication_->value, pendingIndication_->characteristic,
                               {pendingIndication_->central})) {
      return;
    }
    pendingIndication_.reset();
  }
  while (const auto report = outbox_.first()) {
    const auto receivers = targets(report->id());
    const auto input = inputs_.find(report->id());
    if (input != inputs_.end() && !receivers.empty()) {
      const Bytes payload(report->bytes().begin(), report->bytes().end());
      if (!manager_->updateValue(payload, input->second, receivers)) return;
    }
    outbox_.popFirst();
  }
}

void BLEHIDPeripheral::subscribe(const CentralRef& central, HIDReportID kind) {
  subscriptions_[central->identifier].insert(kind);
  const auto input = inputs_.find(kind);
  if (input == inputs_.end() || !manager_) return;
  // Sent directly: a refusal loses this one report, which only restates the idle state.
  manager_->updateValue(Bytes(HIDReportIDs::length(kind), 0), input->second, {central});
}

void BLEHIDPeripheral::didSubscribeToCharacteristic(PeripheralManager&, const CentralRef& central,
                                                    const CharacteristicRef& characteristic) {
  const auto shortID = shortIdentifier(central->identifier);
  const auto kind = inputKind(characteristic);
  if (!kind) {
    log_.notice("Central {} subscribed to {}", shortID, characteristic->uuid.uuidString());
    return;
  }
  log_.notice("Central {} subscribed to report {}, mtu {}", shortID, HIDReportIDs::rawValue(*kind),
              central->maximumUpdateValueLength);
  centrals_[central->identifier] = central;
  if (admit(central)) {
    subscribe(central, *kind);
    updateAdvertising();
  } else if (perLink()) {
    // Bonded behind our back (another agent): the stack would notify this link with the
    // trusted ones, so the link goes.
    log_.error("Untrusted central {} removed: click Associer to accept it", shortID);
    manager_->removeBond(central->identifier);
  } else {
    pending_[central->identifier].insert(*kind);
    log_.error("Untrusted central {} ignored: click Associer to accept it", shortID);
  }
  publish();
}

void BLEHIDPeripheral::didUnsubscribeFromCharacteristic(PeripheralManager&, const CentralRef& central,
                                                        const CharacteristicRef& characteristic) {
  const auto kind = inputKind(characteristic);
  if (!kind) return;
  log_.notice("Central {} unsubscribed from report {}", shortIdentifier(central->identifier),
              HIDReportIDs::rawValue(*kind));
  for (auto* table : {&pending_, &subscriptions_}) {
    const auto entry = table->find(central->identifier);
    if (entry == table->end()) continue;
    entry->second.erase(*kind);
    if (entry->second.empty()) table->erase(entry);
  }
  updateAdvertising();
  publish();
}

void BLEHIDPeripheral::didReceiveWriteRequests(PeripheralManager& manager, const std::vector<ATTRequestRef>& requests) {
  if (requests.empty()) return;
  for (const auto& request : requests) {
    log_.notice("Write {} by {}", request->characteristic->uuid.uuidString(),
                shortIdentifier(request->central->identifier));
    centrals_[request->central->identifier] = request->central;
    if (controlPoint_ && request->characteristic->uuid == controlPoint_->uuid) recoverStaleCache(request->central);
  }
  manager.respond(*requests.front(), ATTResult::success);
}

void BLEHIDPeripheral::isReadyToUpdateSubscribers(PeripheralManager&) { drain(); }

}  // namespace vantel
