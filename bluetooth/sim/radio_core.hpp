/*
 * Declares the shared state behind a simulated radio and the calls made on it by three kinds of
 * caller: control calls that set state, injected failures and transmit limits; peripheral-role
 * calls from the manager it makes; and per-central calls keyed by a central's identifier. The
 * mutex is mutable so const queries can lock it too. The current manager and delegate are held
 * only weakly, and the executor only by raw pointer.
 */
#pragma once
// The simulated radio's shared state behind SimulatedRadio, its manager and its centrals.
// One mutex guards everything; delegate calls are posted to the manager's executor and
// central callbacks run after the lock is released.

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "bluetooth/sim/simulated_gatt.hpp"
#include "bluetooth/sim/simulated_radio.hpp"

namespace vantel {

// shared_from_this and weak_from_this only work once an instance is owned by a std::shared_ptr, so
// one must be created through a shared_ptr.
class RadioCore : public std::enable_shared_from_this<RadioCore> {
 public:
  // Control, for SimulatedRadio.
  std::shared_ptr<PeripheralManager> makeManager(std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue);
  std::size_t managersCreated() const;
  void setState(ManagerState state);
  ManagerState state() const;
  void failAddService(const BluetoothUUID& service, BluetoothError error);
  void reportAdvertisingAlreadyOn(bool on);
  void failAdvertising(std::optional<BluetoothError> error);
  std::optional<AdvertisementData> advertisement() const;
  std::vector<ServiceRef> publishedServices() const;
  void setTransmitCapacity(std::size_t capacity);
  void setLinkHeld(bool held);
  void setRefusal(std::function<bool(std::uint64_t)> refuse);
  void setUpdateObserver(std::function<void(const UpdateCall&)> observer);
  void addCentral(const UUID& identifier, std::int64_t maximumUpdateValueLength);

  // The peripheral role, for the manager.
  void removeAllServices();
  void addService(ServiceRef service);
  void startAdvertising(AdvertisementData data);
  void stopAdvertising();
  bool isAdvertising() const;
  bool updateValue(const Bytes& value, const CharacteristicRef& characteristic, const std::vector<CentralRef>& centrals);
  void respond(const ATTRequest& request, ATTResult result);

  // Centrals.
  void connect(const UUID& identifier);
  void disconnect(const UUID& identifier);
  bool isConnected(const UUID& identifier) const;
  std::vector<DiscoveredService> discover(const UUID& identifier) const;
  void read(const UUID& identifier, std::uint16_t handle, std::size_t offset, SimulatedCentral::ReadDone done);
  void write(const UUID& identifier, std::vector<WriteOperation> batch, SimulatedCentral::WriteDone done);
  ATTResult subscribe(const UUID& identifier, std::uint16_t handle);
  void unsubscribe(const UUID& identifier, std::uint16_t handle);
  std::vector<ReceivedValue> received(const UUID& identifier, bool take);
  void onReceive(const UUID& identifier, std::function<void(const ReceivedValue&)> callback);

 private:
  class Manager;
  using Deliveries = std::vector<std::pair<std::function<void(const ReceivedValue&)>, ReceivedValue>>;

  // Per-central record, one per identifier in centrals_; a new record starts connected, and
  // subscriptions is a set, so a value handle appears in it at most once.
  struct CentralState {
    CentralRef ref;
    bool connected = true;
    std::set<std::uint16_t> subscriptions;
    std::vector<ReceivedValue> inbox;
    std::function<void(const ReceivedValue&)> onReceive;
  };
  // One queued update: the characteristic's value handle and UUID, the bytes, the identifiers of
  // the centrals it is aimed at, and whether it goes as an indication rather than a notification.
  struct Transmission {
    std::uint16_t handle;
    BluetoothUUID uuid;
    Bytes value;
    std::vector<UUID> targets;
    bool indication;
  };
  // A callback owed to a central for an outstanding request; isRead says which of the two
  // callbacks applies.
  struct PendingResponse {
    bool isRead;
    SimulatedCentral::ReadDone readDone;
    SimulatedCentral::WriteDone writeDone;
  };

  // Posts `call` to the current manager's executor, for its delegate.
  void notify(std::function<void(PeripheralManagerDelegate&, PeripheralManager&)> call);
  void powerDown();
  // flush fills a Deliveries list of callbacks paired with the value each is to receive; run is
  // static, so it reaches no guarded member and can run without the lock.
  void flush(Deliveries& deliveries);
  void postReadyIfOwed();
  static void run(Deliveries& deliveries);
  CentralState& central(const UUID& identifier);
  const CentralState& central(const UUID& identifier) const;

  mutable std::mutex mutex_;
  std::weak_ptr<Manager> manager_;
  std::weak_ptr<PeripheralManagerDelegate> delegate_;
  // Stays null until a manager is made; nothing here keeps the executor alive.
  Executor* queue_ = nullptr;
  std::size_t managersCreated_ = 0;
  ManagerState state_ = ManagerState::unknown;

  SimulatedGatt gatt_;
  std::map<BluetoothUUID, BluetoothError> addFailures_;
  bool advertisingAlreadyOn_ = false;
  std::optional<BluetoothError> advertisingFailure_;
  std::optional<AdvertisementData> advertisement_;

  std::size_t capacity_ = 16;
  bool held_ = false;
  bool readyOwed_ = false;
  std::uint64_t updateCalls_ = 0;
  std::function<bool(std::uint64_t)> refuse_;
  std::function<void(const UpdateCall&)> observer_;
  std::deque<Transmission> transmitQueue_;

  std::map<UUID, CentralState> centrals_;
  // Transaction numbers count up from here, and pendingResponses_ maps each outstanding number to
  // its callback.
  std::uint64_t lastTransaction_ = 0;
  std::map<std::uint64_t, PendingResponse> pendingResponses_;
};

}  // namespace vantel
