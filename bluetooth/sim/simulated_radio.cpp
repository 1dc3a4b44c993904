#include "bluetooth/sim/simulated_radio.hpp"

#include <algorithm>

#include "bluetooth/sim/radio_core.hpp"

namespace vantel {

SimulatedRadio::SimulatedRadio() : core_(std::make_shared<RadioCore>()) {}
SimulatedRadio::~SimulatedRadio() = default;

PeripheralManagerFactory SimulatedRadio::managerFactory() {
  return [core = core_](std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue, PeripheralManagerOptions) {
    return core->makeManager(std::move(delegate), queue);
  };
}

std::size_t SimulatedRadio::managersCreated() const { return core_->managersCreated(); }
void SimulatedRadio::setState(ManagerState state) { core_->setState(state); }
ManagerState SimulatedRadio::state() const { return core_->state(); }
void SimulatedRadio::failAddService(const BluetoothUUID& service, BluetoothError error) {
  core_->failAddService(service, std::move(error));
}
void SimulatedRadio::reportAdvertisingAlreadyOn(bool on) { core_->reportAdvertisingAlreadyOn(on); }
void SimulatedRadio::failAdvertising(std::optional<BluetoothError> error) { core_->failAdvertising(std::move(error)); }
std::optional<AdvertisementData> SimulatedRadio::advertisement() const { return core_->advertisement(); }
std::vector<ServiceRef> SimulatedRadio::publishedServices() const { return core_->publishedServices(); }
void SimulatedRadio::setTransmitCapacity(std::size_t capacity) { core_->setTransmitCapacity(capacity); }
void SimulatedRadio::holdLink() { core_->setLinkHeld(true); }
void SimulatedRadio::releaseLink() { core_->setLinkHeld(false); }
void SimulatedRadio::setRefusal(std::function<bool(std::uint64_t)> refuse) { core_->setRefusal(std::move(refuse)); }
void SimulatedRadio::setUpdateObserver(std::function<void(const UpdateCall&)> observer) {
  core_->setUpdateObserver(std::move(observer));
}

std::shared_ptr<SimulatedCentral> SimulatedRadio::connect(const UUID& identifier, std::int64_t maximumUpdateValueLength) {
  core_->addCentral(identifier, maximumUpdateValueLength);
  return std::make_shared<SimulatedCentral>(core_, identifier);
}

void SimulatedCentral::connect() { core_->connect(identifier_); }
void SimulatedCentral::disconnect() { core_->disconnect(identifier_); }
bool SimulatedCentral::isConnected() const { return core_->isConnected(identifier_); }
std::vector<DiscoveredService> SimulatedCentral::discover() const { return core_->discover(identifier_); }

std::optional<std::uint16_t> SimulatedCentral::findCharacteristic(const BluetoothUUID& uuid,
                                                                  const std::optional<Bytes>& reportReference) const {
  const auto referenceUUID = BluetoothUUID::fromShort(0x2908);
  for (const auto& service : discover()) {
    for (const auto& characteristic : service.characteristics) {
      if (characteristic.uuid != uuid) continue;
      if (!reportReference) return characteristic.handle;
      const auto descriptor = std::find_if(characteristic.descriptors.begin(), characteristic.descriptors.end(),
                                           [&](const DiscoveredDescriptor& d) { return d.uuid == referenceUUID; });
      if (descriptor == characteristic.descriptors.end()) continue;
      std::optional<Bytes> value;
      // Descriptor values are the radio's own, so this answer is immediate.
      core_->read(identifier_, descriptor->handle, 0, [&](ATTResult result, Bytes bytes) {
        if (result == ATTResult::success) value = std::move(bytes);
      });
      if (value == reportReference) return characteristic.handle;
    }
  }
  return std::nullopt;
}

void SimulatedCentral::read(std::uint16_t handle, std::size_t offset, ReadDone done) {
  core_->read(identifier_, handle, offset, std::move(done));
}
void SimulatedCentral::write(std::vector<WriteOperation> batch, WriteDone done) {
  core_->write(identifier_, std::move(batch), std::move(done));
}
ATTResult SimulatedCentral::subscribe(std::uint16_t handle) { return core_->subscribe(identifier_, handle); }
void SimulatedCentral::unsubscribe(std::uint16_t handle) { core_->unsubscribe(identifier_, handle); }
std::vector<ReceivedValue> SimulatedCentral::received() const { return core_->received(identifier_, false); }
std::vector<ReceivedValue> SimulatedCentral::takeReceived() { return core_->received(identifier_, true); }
void SimulatedCentral::onReceive(std::function<void(const ReceivedValue&)> callback) {
  core_->onReceive(identifier_, std::move(callback));
}

}  // namespace vantel
