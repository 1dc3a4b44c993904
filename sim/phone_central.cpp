#include "sim/phone_central.hpp"

#include "bluetooth/hid_gatt_database.hpp"

namespace vantel {
namespace {

constexpr std::uint8_t inputReportType = 1;
// HID Control Point "exit suspend", what an iPhone writes when it comes back.
constexpr std::uint8_t exitSuspend = 0x01;
constexpr std::uint64_t inboxLimit = 4096;

}  // namespace

std::set<std::uint8_t> reportIDsOf(const Bytes& reportMap) {
  std::set<std::uint8_t> ids;
  std::size_t i = 0;
  while (i < reportMap.size()) {
    const std::uint8_t prefix = reportMap[i];
    if (prefix == 0xFE) {  // a long item: its size is in the next byte
      if (i + 1 >= reportMap.size()) break;
      i += 3 + reportMap[i + 1];
      continue;
    }
    const std::size_t size = (prefix & 0x03) == 3 ? 4 : prefix & 0x03;
    if ((prefix & 0xFC) == 0x84 && size == 1 && i + 1 < reportMap.size()) ids.insert(reportMap[i + 1]);
    i += 1 + size;
  }
  return ids;
}

std::shared_ptr<PhoneCentral> PhoneCentral::create(std::shared_ptr<SimulatedRadio> radio, UUID identifier,
                                                   std::shared_ptr<VirtualPhone> phone, Executor& executor) {
  return std::shared_ptr<PhoneCentral>(new PhoneCentral(std::move(radio), identifier, std::move(phone), executor));
}

void PhoneCentral::arrive() {
  std::shared_ptr<SimulatedCentral> central;
  {
    std::lock_guard lock(mutex_);
    central = central_;
    ++generation_;
    subscribed_ = false;
    inputs_.clear();
  }
  if (central) {
    central->connect();
    return;
  }
  central = radio_->connect(identifier_);
  std::weak_ptr<PhoneCentral> weak = weak_from_this();
  central->onReceive([weak](const ReceivedValue& value) {
    if (auto self = weak.lock()) self->receive(value);
  });
  std::lock_guard lock(mutex_);
  central_ = std::move(central);
}

void PhoneCentral::connect() {
  arrive();
  setUp();
}

void PhoneCentral::reconnectWithCache() {
  arrive();
  auto central = radioCentral();
  const auto changed = central->findCharacteristic(GattUUID::serviceChanged);
  const auto controlPoint = central->findCharacteristic(GattUUID::hidControlPoint);
  {
    std::lock_guard lock(mutex_);
    serviceChanged_ = changed;
  }
  if (changed) central->subscribe(*changed);
  if (controlPoint) central->write({{*controlPoint, {exitSuspend}}});
}

void PhoneCentral::connectWhenAdvertised(double interval) {
  if (radio_->advertisement()) {
    connect();
    return;
  }
  executor_.postAfter(interval, weakJob(weak_from_this(), [interval](PhoneCentral& self) {
    self.connectWhenAdvertised(interval);
  }));
}

void PhoneCentral::disconnect() {
  auto central = radioCentral();
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    subscribed_ = false;
  }
  if (central) central->disconnect();
}

bool PhoneCentral::isConnected() const {
  auto central = radioCentral();
  return central && central->isConnected();
}

void PhoneCentral::stallLink(bool stalled) { stalled ? radio_->holdLink() : radio_->releaseLink(); }

bool PhoneCentral::isSubscribed() const {
  std::lock_guard lock(mutex_);
  return subscribed_;
}

std::set<std::uint8_t> PhoneCentral::declaredReportIDs() const {
  std::lock_guard lock(mutex_);
  return declared_;
}

int PhoneCentral::discoveries() const {
  std::lock_guard lock(mutex_);
  return discoveries_;
}

std::shared_ptr<SimulatedCentral> PhoneCentral::radioCentral() const {
  std::lock_guard lock(mutex_);
  return central_;
}

void PhoneCentral::setUp() {
  auto central = radioCentral();
  if (!central || !central->isConnected()) return;
  const auto services = central->discover();

  std::optional<std::uint16_t> changed, reportMap;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> references;  // characteristic, descriptor
  for (const auto& service : services) {
    for (const auto& characteristic : service.characteristics) {
      if (characteristic.uuid == GattUUID::serviceChanged) changed = characteristic.handle;
      if (service.uuid != GattUUID::humanInterfaceDevice) continue;
      if (characteristic.uuid == GattUUID::reportMap) reportMap = characteristic.handle;
      if (characteristic.uuid != GattUUID::report) continue;
      for (const auto& descriptor : characteristic.descriptors) {
        if (descriptor.uuid == GattUUID::reportReference) references.emplace_back(characteristic.handle, descriptor.handle);
      }
    }
  }

  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    ++discoveries_;
    generation = ++generation_;
    serviceChanged_ = changed;
    subscribed_ = false;
    inputs_.clear();
    references_.clear();
    declared_.clear();
    readsPending_ = static_cast<int>(references.size()) + (reportMap ? 1 : 0);
  }
  if (changed) central->subscribe(*changed);
  if (!reportMap) return;  // not a HID device: nothing to subscribe to

  std::weak_ptr<PhoneCentral> weak = weak_from_this();
  central->read(*reportMap, 0, [weak, generation](ATTResult result, Bytes value) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      if (self->generation_ != generation) return;
      if (result == ATTResult::success) self->declared_ = reportIDsOf(value);
    }
    self->readDone();
  });
  for (const auto& [characteristic, descriptor] : references) {
    central->read(descriptor, 0, [weak, generation, characteristic = characteristic](ATTResult result, Bytes value) {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        if (self->generation_ != generation) return;
        if (result == ATTResult::success && value.size() >= 2) self->references_[characteristic] = {value[0], value[1]};
      }
      self->readDone();
    });
  }
}

void PhoneCentral::readDone() {
  {
    std::lock_guard lock(mutex_);
    if (--readsPending_ != 0) return;
  }
  // Reads may finish on the peripheral's thread; subscribing belongs to the phone's.
  executor_.post(weakJob(weak_from_this(), [](PhoneCentral& self) { self.subscribeInputs(); }));
}

void PhoneCentral::subscribeInputs() {
  auto central = radioCentral();
  if (!central || !central->isConnected()) return;
  std::map<std::uint16_t, HIDReportID> inputs;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, reference] : references_) {
      const auto kind = HIDReportIDs::fromRawValue(reference.first);
      if (reference.second == inputReportType && kind && declared_.contains(reference.first)) inputs[handle] = *kind;
    }
    // Decoding may start with the first subscription.
    inputs_ = inputs;
  }
  bool all = !inputs.empty();
  for (const auto& [handle, kind] : inputs) all = central->subscribe(handle) == ATTResult::success && all;
  std::lock_guard lock(mutex_);
  subscribed_ = all;
}

void PhoneCentral::receive(const ReceivedValue& value) {
  std::optional<HIDReportID> kind;
  {
    std::lock_guard lock(mutex_);
    if (value.indication && serviceChanged_ == value.handle) {
      // Our cache is stale: discover again, on the phone's own executor (not the radio's).
      executor_.post(weakJob(weak_from_this(), [](PhoneCentral& self) { self.setUp(); }));
      return;
    }
    const auto found = inputs_.find(value.handle);
    if (found != inputs_.end()) kind = found->second;
  }
  if (!kind) return;
  const auto count = decoded_.fetch_add(1, std::memory_order_relaxed) + 1;
  phone_->handleReport(*kind, value.value);
  // The radio keeps what reached us for tests that read it; a phone that runs for hours
  // empties it now and then (not from here: this runs inside the radio's delivery).
  if (count % inboxLimit == 0) {
    executor_.post(weakJob(weak_from_this(), [](PhoneCentral& self) {
      if (auto central = self.radioCentral()) central->takeReceived();
    }));
  }
}

}  // namespace vantel
