// The simulated central: a handle that acts on the radio in its identifier's name.

#include "bluetooth/sim/simulated_radio.hpp"

#include <algorithm>

namespace vantel {

// connect goes through the radio's reconnect, which only sets the connected flag again and
// restores no subscriptions.
void SimulatedCentral::connect() { radio_->reconnect(identifier_); }
void SimulatedCentral::disconnect() { radio_->disconnect(identifier_); }
bool SimulatedCentral::isConnected() const { return radio_->isConnected(identifier_); }
std::vector<DiscoveredService> SimulatedCentral::discover() const { return radio_->discover(identifier_); }

// Returns the first value handle whose UUID matches. With reportReference given, a match also
// needs a descriptor with short UUID 0x2908 whose value reads back equal to it; a characteristic
// lacking that descriptor is skipped.
std::optional<std::uint16_t> SimulatedCentral::findCharacteristic(const BluetoothUUID& uuid,
                                                                  const std::optional<Bytes>& reportReference) const {
  const auto referenceUUID = BluetoothUUID::fromShort(0x2908);
  // discover yields nothing while disconnected, so a disconnected central gets nullopt here.
  for (const auto& service : discover()) {
    for (const auto& characteristic : service.characteristics) {
      if (characteristic.uuid != uuid) continue;
      if (!reportReference) return characteristic.handle;
      const auto descriptor = std::find_if(characteristic.descriptors.begin(), characteristic.descriptors.end(),
                                           [&](const DiscoveredDescriptor& d) { return d.uuid == referenceUUID; });
      if (descriptor == characteristic.descriptors.end()) continue;
      // Stays empty if the read fails, so a failed read never matches a given reference.
      std::optional<Bytes> value;
      // Descriptor values are the radio's own, so this answer is immediate.
      radio_->read(identifier_, descriptor->handle, 0, [&](ATTResult result, Bytes bytes) {
        if (result == ATTResult::success) value = std::move(bytes);
      });
      if (value == reportReference) return characteristic.handle;
    }
  }
  return std::nullopt;
}

void SimulatedCentral::read(std::uint16_t handle, std::size_t offset, ReadDone done) {
  radio_->read(identifier_, handle, offset, std::move(done));
}
void SimulatedCentral::write(std::vector<WriteOperation> batch, WriteDone done) {
  radio_->write(identifier_, std::move(batch), std::move(done));
}
ATTResult SimulatedCentral::subscribe(std::uint16_t handle) { return radio_->subscribe(identifier_, handle); }
void SimulatedCentral::unsubscribe(std::uint16_t handle) { radio_->unsubscribe(identifier_, handle); }
// Bonding is asked of the delegate on its executor, so isBonded can still be false right after
// this returns.
void SimulatedCentral::bond() { radio_->bond(identifier_); }
bool SimulatedCentral::isBonded() const { return radio_->isBonded(identifier_); }
// received copies the inbox and leaves it in place; takeReceived empties it and returns what it
// held.
std::vector<ReceivedValue> SimulatedCentral::received() const { return radio_->received(identifier_, false); }
std::vector<ReceivedValue> SimulatedCentral::takeReceived() { return radio_->received(identifier_, true); }
void SimulatedCentral::onReceive(std::function<void(const ReceivedValue&)> callback) {
  radio_->onReceive(identifier_, std::move(callback));
}

}  // namespace vantel
