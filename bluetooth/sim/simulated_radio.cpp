/*
 * Implements a simulated radio behind a PeripheralManager: tests drive it through control calls
 * and SimulatedCentral handles, and the Manager subclass forwards each peripheral-role call to it.
 * All state is behind mutex_, and anything meant for the delegate goes through notify, which posts
 * to the current manager's executor and runs only if manager and delegate are both alive by then.
 * Values the peripheral sends become queued transmissions, flushed into target centrals' inboxes
 * unless the link is held, and central callbacks collected during a flush run after the lock is
 * released. Reads and writes the radio cannot answer itself become ATT requests to the delegate,
 * and its respond call completes them by transaction number.
 */
#include "bluetooth/sim/simulated_radio.hpp"

#include <cstdlib>
#include <cstdio>
#include <utility>

namespace vantel {

namespace {

BluetoothError notPoweredOn() { return BluetoothError{1, "Bluetooth is not powered on"}; }

bool has(std::uint8_t bits, std::uint8_t bit) { return (bits & bit) != 0; }

// True if either encryption-required permission bit is set, for reading or for writing.
bool needsEncryption(const MutableCharacteristic& characteristic) {
  return has(characteristic.permissions,
             AttributePermission::readEncryptionRequired | AttributePermission::writeEncryptionRequired);
}

}  // namespace

class SimulatedRadio::Manager final : public PeripheralManager {
 public:
  explicit Manager(std::shared_ptr<SimulatedRadio> radio) : radio_(std::move(radio)) {}
  // Its queue may go right after it, and the radio outlives both.
  ~Manager() override { radio_->managerGone(this); }

  ManagerState state() const override { return radio_->state(); }
  void removeAllServices() override { radio_->removeAllServices(); }
  void addService(ServiceRef service) override { radio_->addService(std::move(service)); }
  void startAdvertising(AdvertisementData data) override { radio_->startAdvertising(std::move(data)); }
  void stopAdvertising() override { radio_->stopAdvertising(); }
  bool isAdvertising() const override { return radio_->isAdvertising(); }
  bool updateValue(const Bytes& value, const CharacteristicRef& characteristic,
                   const std::vector<CentralRef>& centrals) override {
    return radio_->updateValue(value, characteristic, centrals);
  }
  void respond(const ATTRequest& request, ATTResult result) override { radio_->respond(request, result); }
  DeliveryModel deliveryModel() const override { return radio_->deliveryModel(); }
  // Copies the bond set under the radio's lock and returns it as a vector in the set's order.
  std::vector<UUID> bondedCentrals() const override {
    const auto bonds = radio_->bonds();
    return {bonds.begin(), bonds.end()};
  }
  void removeBond(const UUID& identifier) override { radio_->removeBond(identifier); }

 private:
  std::shared_ptr<SimulatedRadio> radio_;
};

PeripheralManagerFactory SimulatedRadio::managerFactory() {
  // The factory holds a shared_ptr to the radio, so the radio lives as long as the factory; the
  // options argument is not used.
  return [self = shared_from_this()](std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue,
                                     PeripheralManagerOptions) { return self->makeManager(std::move(delegate), queue); };
}

std::shared_ptr<PeripheralManager> SimulatedRadio::makeManager(std::weak_ptr<PeripheralManagerDelegate> delegate,
                                                          Executor& queue) {
  // The manager is built before the lock is taken. Each new manager replaces the last as current,
  // so later notifications go to the newest queue and delegate, starting with an immediate state
  // update.
  auto manager = std::make_shared<Manager>(shared_from_this());
  std::lock_guard lock(mutex_);
  manager_ = manager;
  currentManager_ = manager.get();
  delegate_ = std::move(delegate);
  queue_ = &queue;
  ++managersCreated_;
  notify([](PeripheralManagerDelegate& d, PeripheralManager& m) { d.peripheralManagerDidUpdateState(m); });
  return manager;
}

void SimulatedRadio::notify(std::function<void(PeripheralManagerDelegate&, PeripheralManager&)> call) {
  // With no current queue, calls are discarded rather than kept for later.
  if (queue_ == nullptr) return;
  // The weak pointers are copied at post time, so a queued call still goes to the manager current
  // when it was posted, or is dropped if that manager or its delegate is gone.
  queue_->post([manager = manager_, delegate = delegate_, call = std::move(call)] {
    const auto m = manager.lock();
    const auto d = delegate.lock();
    if (m && d) call(*d, *m);
  });
}

void SimulatedRadio::managerGone(const Manager* manager) {
  std::lock_guard lock(mutex_);
  // Only the current manager detaches; destroying a manager that was replaced leaves the newer
  // one's queue in place.
  if (manager != currentManager_) return;
  currentManager_ = nullptr;
  queue_ = nullptr;
}

std::size_t SimulatedRadio::managersCreated() const {
  std::lock_guard lock(mutex_);
  return managersCreated_;
}

void SimulatedRadio::setDeliveryModel(DeliveryModel model) {
  std::lock_guard lock(mutex_);
  deliveryModel_ = model;
}

DeliveryModel SimulatedRadio::deliveryModel() const {
  std::lock_guard lock(mutex_);
  return deliveryModel_;
}

void SimulatedRadio::addBond(const UUID& identifier) {
  std::lock_guard lock(mutex_);
  bonds_.insert(identifier);
}

std::set<UUID> SimulatedRadio::bonds() const {
  std::lock_guard lock(mutex_);
  return bonds_;
}

void SimulatedRadio::removeBond(const UUID& identifier) {
  {
    std::lock_guard lock(mutex_);
    // Disconnects only when a bond was really removed and the central is known, and drops the lock
    // first because disconnect takes it again.
    if (bonds_.erase(identifier) == 0 || !centrals_.contains(identifier)) return;
  }
  disconnect(identifier);
}

bool SimulatedRadio::lacksBond(const CentralState& state, const MutableCharacteristic& characteristic) const {
  // Only the perLink model enforces bonding: then a characteristic needing encryption requires the
  // central's identifier in bonds_. Callers hold the lock.
  return deliveryModel_ == DeliveryModel::perLink && needsEncryption(characteristic) &&
         !bonds_.contains(state.ref->identifier);
}

void SimulatedRadio::bond(const UUID& identifier) {
  std::lock_guard lock(mutex_);
  auto& state = central(identifier);
  if (!state.connected) return;
  // Disconnected centrals get no request. shouldBond is only asked if mayBond agrees, and the
  // answer returns through bondAnswered under the lock.
  notify([radio = weak_from_this(), central = state.ref](PeripheralManagerDelegate& d, PeripheralManager& m) {
    const bool accepted = d.mayBond(m, central) && d.shouldBond(m, central);
    if (const auto self = radio.lock()) self->bondAnswered(central->identifier, accepted);
  });
}

void SimulatedRadio::bondAnswered(const UUID& identifier, bool accepted) {
  std::lock_guard lock(mutex_);
  if (accepted) bonds_.insert(identifier);
}

bool SimulatedRadio::isBonded(const UUID& identifier) const {
  std::lock_guard lock(mutex_);
  return bonds_.contains(identifier);
}

void SimulatedRadio::setState(ManagerState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  // Any state other than poweredOn drops services, the advertisement, queued transmissions, an
  // owed ready signal and all subscriptions; centrals stay connected and bonds are kept. The
  // delegate hears every change, even to the same state.
  if (state != ManagerState::poweredOn) powerDown();
  notify([](PeripheralManagerDelegate& d, PeripheralManager& m) { d.peripheralManagerDidUpdateState(m); });
}

ManagerState SimulatedRadio::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SimulatedRadio::powerDown() {
  gatt_.clear();
  advertisement_.reset();
  transmitQueue_.clear();
  readyOwed_ = false;
  for (auto& [id, central] : centrals_) central.subscriptions.clear();
}

void SimulatedRadio::failAddService(const BluetoothUUID& service, BluetoothError error) {
  std::lock_guard lock(mutex_);
  addFailures_.insert_or_assign(service, std::move(error));
}

void SimulatedRadio::reportAdvertisingAlreadyOn(bool on) {
  std::lock_guard lock(mutex_);
  advertisingAlreadyOn_ = on;
}

void SimulatedRadio::failAdvertising(std::optional<BluetoothError> error) {
  std::lock_guard lock(mutex_);
  advertisingFailure_ = std::move(error);
}

std::optional<AdvertisementData> SimulatedRadio::advertisement() const {
  std::lock_guard lock(mutex_);
  return advertisement_;
}

std::vector<ServiceRef> SimulatedRadio::publishedServices() const {
  std::lock_guard lock(mutex_);
  return gatt_.services();
}

void SimulatedRadio::setTransmitCapacity(std::size_t capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = capacity;
  // Once the queue has room under the new capacity, an owed ready signal is posted.
  if (transmitQueue_.size() < capacity_) postReadyIfOwed();
}

void SimulatedRadio::setLinkHeld(bool held) {
  Deliveries deliveries;
  {
    std::lock_guard lock(mutex_);
    held_ = held;
    if (!held) {
      // Releasing the link delivers everything queued while it was held, then posts any owed ready
      // signal.
      flush(deliveries);
      postReadyIfOwed();
    }
  }
  run(deliveries);
}

void SimulatedRadio::setRefusal(std::function<bool(std::uint64_t)> refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(refuse);
}

void SimulatedRadio::setUpdateObserver(std::function<void(const UpdateCall&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::shared_ptr<SimulatedCentral> SimulatedRadio::connect(const UUID& identifier, std::int64_t maximumUpdateValueLength) {
  {
    std::lock_guard lock(mutex_);
    // Connecting a known identifier again replaces its Central with the new maximum length but
    // keeps its subscriptions, inbox and callback.
    auto& central = centrals_[identifier];
    central.ref = std::make_shared<const Central>(Central{identifier, maximumUpdateValueLength});
    central.connected = true;
  }
  return std::make_shared<SimulatedCentral>(shared_from_this(), identifier);
}

void SimulatedRadio::holdLink() { setLinkHeld(true); }
void SimulatedRadio::releaseLink() { setLinkHeld(false); }

void SimulatedRadio::removeAllServices() {
  std::lock_guard lock(mutex_);
  gatt_.clear();
  // Subscriptions name handles that gatt_ will number afresh from 1, so they are dropped with the
  // table.
  for (auto& [id, central] : centrals_) central.subscriptions.clear();
}

void SimulatedRadio::addService(ServiceRef service) {
  std::lock_guard lock(mutex_);
  std::optional<BluetoothError> error;
  // Failures are reported through didAddService just as success is; a failure set for the
  // service's UUID leaves the table unchanged.
  if (state_ != ManagerState::poweredOn) {
    error = notPoweredOn();
  } else if (const auto failure = addFailures_.find(service->uuid); failure != addFailures_.end()) {
    error = failure->second;
  } else {
    gatt_.add(service);
  }
  notify([service, error](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didAddService(m, service, error); });
}

void SimulatedRadio::startAdvertising(AdvertisementData data) {
  std::lock_guard lock(mutex_);
  std::optional<BluetoothError> error;
  if (state_ != ManagerState::poweredOn) {
    error = notPoweredOn();
  } else if (advertisingFailure_) {
    error = advertisingFailure_;
  } else {
    advertisement_ = std::move(data);
    // The advertisement is recorded even here, yet the delegate is told of an error.
    if (advertisingAlreadyOn_) error = BluetoothError{BluetoothError::advertisingAlreadyOn, "Advertising has already started."};
  }
  notify([error](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didStartAdvertising(m, error); });
}

void SimulatedRadio::stopAdvertising() {
  std::lock_guard lock(mutex_);
  // Works in any state and sends the delegate nothing.
  advertisement_.reset();
}

bool SimulatedRadio::isAdvertising() const {
  std::lock_guard lock(mutex_);
  return advertisement_.has_value();
}

bool SimulatedRadio::updateValue(const Bytes& value, const CharacteristicRef& characteristic,
                            const std::vector<CentralRef>& centrals) {
  Deliveries deliveries;
  bool accepted = false;
  {
    std::lock_guard lock(mutex_);
    // Every call, accepted or not, takes the next number from 0, and that number is what refuse_
    // sees; e.g. with refuse_ true only for 0, the first call fails and the second can pass.
    const auto call = updateCalls_++;
    const bool refused = refuse_ && refuse_(call);
    // A full queue refuses too: with capacity 16 and the link held, the 17th call while 16
    // transmissions wait returns false.
    accepted = !refused && transmitQueue_.size() < capacity_;
    if (observer_) {
      UpdateCall seen{characteristic, value, {}, accepted};
      for (const auto& central : centrals) seen.centrals.push_back(central->identifier);
      observer_(seen);
    }
    if (!accepted) {
      // However many calls are refused, the flag owes the delegate one ready signal.
      readyOwed_ = true;
      // A refusal with room to spare clears at once; a full queue waits for room.
      if (refused && !held_ && transmitQueue_.size() < capacity_) postReadyIfOwed();
      return false;
    }
    const auto handle = gatt_.handle(characteristic);
    // Sent as an indication unless the characteristic has the notify property. An unpublished
    // characteristic gets handle 0 and is not queued, yet the call still counts as accepted.
    Transmission transmission{handle.value_or(0), characteristic->uuid, value, {},
                              !has(characteristic->properties, CharacteristicProperty::notify)};
    // perLink aims at every central subscribed to the handle and ignores the centrals argument;
    // otherwise the argument alone picks targets, and flush still skips any that are not
    // subscribed.
    if (deliveryModel_ == DeliveryModel::perLink) {
      for (const auto& [identifier, state] : centrals_) {
        if (handle && state.subscriptions.contains(*handle)) transmission.targets.push_back(identifier);
      }
    } else {
      for (const auto& central : centrals) transmission.targets.push_back(central->identifier);
    }
    if (handle) transmitQueue_.push_back(std::move(transmission));
    if (!held_) flush(deliveries);
  }
  run(deliveries);
  return accepted;
}

void SimulatedRadio::flush(Deliveries& deliveries) {
  while (!transmitQueue_.empty()) {
    // Targets are checked at flush time, so a central that disconnects or unsubscribes while the
    // link is held gets nothing. Each kept value lands in the inbox and, if a callback is set, is
    // queued for it.
    const auto transmission = std::move(transmitQueue_.front());
    transmitQueue_.pop_front();
    for (const auto& target : transmission.targets) {
      const auto it = centrals_.find(target);
      if (it == centrals_.end() || !it->second.connected || !it->second.subscriptions.contains(transmission.handle)) {
        continue;
      }
      ReceivedValue received{transmission.handle, transmission.uuid, transmission.value, transmission.indication};
      it->second.inbox.push_back(received);
      if (it->second.onReceive) deliveries.emplace_back(it->second.onReceive, std::move(received));
    }
  }
}

void SimulatedRadio::postReadyIfOwed() {
  // Clearing the flag first means one ready signal per owed flag, however many updates were
  // refused.
  if (!readyOwed_) return;
  readyOwed_ = false;
  notify([](PeripheralManagerDelegate& d, PeripheralManager& m) { d.isReadyToUpdateSubscribers(m); });
}

void SimulatedRadio::run(Deliveries& deliveries) {
  for (auto& [callback, value] : deliveries) callback(value);
}

void SimulatedRadio::respond(const ATTRequest& request, ATTResult result) {
  PendingResponse pending;
  {
    std::lock_guard lock(mutex_);
    const auto it = pendingResponses_.find(request.transaction);
    // A second response, or one to a request that expects none, goes nowhere.
    if (it == pendingResponses_.end()) return;
    pending = std::move(it->second);
    pendingResponses_.erase(it);
  }
  // The callback runs outside the lock; a read gets request.value only on success and empty bytes
  // otherwise.
  if (pending.isRead && pending.readDone) {
    pending.readDone(result, result == ATTResult::success ? request.value : Bytes{});
  } else if (!pending.isRead && pending.writeDone) {
    pending.writeDone(result);
  }
}

// Aborts the process for an identifier never passed to connect; each per-central entry point
// relies on this lookup. Callers hold the lock.
SimulatedRadio::CentralState& SimulatedRadio::central(const UUID& identifier) {
  const auto it = centrals_.find(identifier);
  if (it == centrals_.end()) {
    std::fprintf(stderr, "SimulatedRadio: unknown central %s\n", identifier.uuidString().c_str());
    std::abort();
  }
  return it->second;
}

const SimulatedRadio::CentralState& SimulatedRadio::central(const UUID& identifier) const {
  // Casts away const only to share the lookup; the non-const version modifies nothing.
  return const_cast<SimulatedRadio*>(this)->central(identifier);
}

void SimulatedRadio::reconnect(const UUID& identifier) {
  std::lock_guard lock(mutex_);
  central(identifier).connected = true;
}

void SimulatedRadio::disconnect(const UUID& identifier) {
  std::lock_guard lock(mutex_);
  auto& state = central(identifier);
  state.connected = false;
  // The delegate hears an unsubscribe for each subscribed handle still in the table before the set
  // is cleared.
  for (const auto handle : state.subscriptions) {
    if (const auto attribute = gatt_.attribute(handle)) {
      notify([central = state.ref, characteristic = attribute->characteristic](PeripheralManagerDelegate& d,
                                                                               PeripheralManager& m) {
        d.didUnsubscribeFromCharacteristic(m, central, characteristic);
      });
    }
  }
  state.subscriptions.clear();
}

bool SimulatedRadio::isConnected(const UUID& identifier) const {
  std::lock_guard lock(mutex_);
  return central(identifier).connected;
}

std::vector<DiscoveredService> SimulatedRadio::discover(const UUID& identifier) const {
  std::lock_guard lock(mutex_);
  if (!central(identifier).connected) return {};
  return gatt_.discover();
}

void SimulatedRadio::read(const UUID& identifier, std::uint16_t handle, std::size_t offset,
                     SimulatedCentral::ReadDone done) {
  std::pair<ATTResult, Bytes> answer{ATTResult::attributeNotFound, {}};
  {
    std::lock_guard lock(mutex_);
    const auto& state = central(identifier);
    // Disconnected centrals and unknown handles, including service declarations, get
    // attributeNotFound. Descriptors answer from their stored value with no property or bond
    // check; a characteristic needs the read property, then a bond where required, then answers
    // from its fixed value, e.g. 4 bytes at offset 2 give the last 2.
    const auto attribute = state.connected ? gatt_.attribute(handle) : std::nullopt;
    if (attribute && attribute->descriptor) {
      answer = SimulatedGatt::readFixed(attribute->characteristic->descriptors[*attribute->descriptor].value, offset);
    } else if (attribute && !has(attribute->characteristic->properties, CharacteristicProperty::read)) {
      answer.first = ATTResult::readNotPermitted;
    } else if (attribute && lacksBond(state, *attribute->characteristic)) {
      answer.first = ATTResult::insufficientAuthentication;
    } else if (attribute && attribute->characteristic->value) {
      answer = SimulatedGatt::readFixed(*attribute->characteristic->value, offset);
    } else if (attribute) {
      // Only a readable characteristic with no fixed value reaches the delegate, under a fresh
      // transaction number.
      auto request = std::make_shared<ATTRequest>(ATTRequest{state.ref, attribute->characteristic, offset, {}, ++lastTransaction_});
      pendingResponses_[request->transaction] = PendingResponse{true, std::move(done), nullptr};
      notify([request](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didReceiveReadRequest(m, request); });
      // done is kept under that number and runs only when respond names it.
      return;
    }
  }
  if (done) done(answer.first, std::move(answer.second));
}

void SimulatedRadio::write(const UUID& identifier, std::vector<WriteOperation> batch, SimulatedCentral::WriteDone done) {
  ATTResult refusal = ATTResult::success;
  {
    std::lock_guard lock(mutex_);
    const auto& state = central(identifier);
    std::vector<ATTRequestRef> requests;
    for (auto& operation : batch) {
      // The batch is checked in order and stops at the first failure, so no request goes out if
      // any operation fails.
      const auto attribute = state.connected ? gatt_.attribute(operation.handle) : std::nullopt;
      if (!attribute) {
        refusal = ATTResult::attributeNotFound;
        break;
      }
      const auto properties = attribute->characteristic->properties;
      // Only characteristics with no fixed value and with write or writeWithoutResponse accept
      // writes; descriptors never do.
      if (attribute->descriptor || attribute->characteristic->value ||
          !has(properties, CharacteristicProperty::write | CharacteristicProperty::writeWithoutResponse)) {
        refusal = ATTResult::writeNotPermitted;
        break;
      }
      if (lacksBond(state, *attribute->characteristic)) {
        refusal = ATTResult::insufficientAuthentication;
        break;
      }
      requests.push_back(std::make_shared<ATTRequest>(
          ATTRequest{state.ref, attribute->characteristic, 0, std::move(operation.value), ++lastTransaction_}));
    }
    if (refusal == ATTResult::success && !requests.empty()) {
      // All requests reach the delegate together, but only the first transaction is stored, so
      // responding to that request completes the batch.
      pendingResponses_[requests.front()->transaction] = PendingResponse{false, nullptr, std::move(done)};
      notify([requests](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didReceiveWriteRequests(m, requests); });
      return;
    }
  }
  if (done && refusal != ATTResult::success) done(refusal);
}

ATTResult SimulatedRadio::subscribe(const UUID& identifier, std::uint16_t handle) {
  std::lock_guard lock(mutex_);
  auto& state = central(identifier);
  const auto attribute = state.connected ? gatt_.attribute(handle) : std::nullopt;
  // Only characteristic values can be subscribed; one without notify or indicate gets
  // writeNotPermitted.
  if (!attribute || attribute->descriptor) return ATTResult::attributeNotFound;
  if (!has(attribute->characteristic->properties, CharacteristicProperty::notify | CharacteristicProperty::indicate)) {
    return ATTResult::writeNotPermitted;
  }
  if (lacksBond(state, *attribute->characteristic)) return ATTResult::insufficientAuthentication;
  // A repeated subscription succeeds without telling the delegate again.
  if (state.subscriptions.insert(handle).second) {
    notify([central = state.ref, characteristic = attribute->characteristic](PeripheralManagerDelegate& d,
                                                                             PeripheralManager& m) {
      d.didSubscribeToCharacteristic(m, central, characteristic);
    });
  }
  return ATTResult::success;
}

void SimulatedRadio::unsubscribe(const UUID& identifier, std::uint16_t handle) {
  std::lock_guard lock(mutex_);
  auto& state = central(identifier);
  // A handle the central isn't subscribed to changes nothing and tells nobody.
  if (state.subscriptions.erase(handle) == 0) return;
  if (const auto attribute = gatt_.attribute(handle)) {
    notify([central = state.ref, characteristic = attribute->characteristic](PeripheralManagerDelegate& d,
                                                                             PeripheralManager& m) {
      d.didUnsubscribeFromCharacteristic(m, central, characteristic);
    });
  }
}

std::vector<ReceivedValue> SimulatedRadio::received(const UUID& identifier, bool take) {
  std::lock_guard lock(mutex_);
  auto& inbox = central(identifier).inbox;
  // take swaps in an empty inbox, so later values start afresh; otherwise a copy is returned.
  return take ? std::exchange(inbox, {}) : inbox;
}

void SimulatedRadio::onReceive(const UUID& identifier, std::function<void(const ReceivedValue&)> callback) {
  std::lock_guard lock(mutex_);
  // Each call replaces the central's callback; flush copies it into the deliveries, so a
  // replacement doesn't affect ones already collected.
  central(identifier).onReceive = std::move(callback);
}

}  // namespace vantel
