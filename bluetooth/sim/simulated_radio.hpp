#pragma once
// A deterministic stand-in for the machine's Bluetooth radio, for tests and the virtual
// iPhone. The peripheral side is the PeripheralManager made by `managerFactory()`: its
// callbacks are posted to the executor it was created with. The test side scripts the radio
// (state, failures, the link) and drives simulated centrals that discover the published
// database, read, write, subscribe and receive notifications and indications in order.
//
// It plays either delivery model (per central by default). Per link, it behaves as BlueZ:
// a central must bond before it reads, writes or subscribes to a characteristic that needs
// encryption, a bond asks the peripheral first, and a notification reaches every central
// subscribed to the characteristic, whatever list the peripheral gives.
//
// Limits: one manager at a time (a new one replaces the old); pairing is one step, with no
// keys or passkeys; a central only receives values of characteristics it subscribes to.
//
// One mutex guards all of it; delegate calls are posted to the manager's executor, and
// central callbacks run after the lock is released.

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "bluetooth/peripheral_manager.hpp"
#include "bluetooth/sim/simulated_gatt.hpp"

namespace vantel {

class SimulatedRadio;

// A value that reached a central.
struct ReceivedValue {
  std::uint16_t handle = 0;
  BluetoothUUID uuid;
  Bytes value;
  bool indication = false;

  bool operator==(const ReceivedValue&) const = default;
};

// One call of updateValue, as the peripheral made it.
struct UpdateCall {
  CharacteristicRef characteristic;
  Bytes value;
  std::vector<UUID> centrals;
  bool accepted = false;
};

struct WriteOperation {
  std::uint16_t handle = 0;
  Bytes value;
};

class SimulatedCentral {
 public:
  using ReadDone = std::function<void(ATTResult, Bytes)>;
  using WriteDone = std::function<void(ATTResult)>;

  SimulatedCentral(std::shared_ptr<SimulatedRadio> radio, UUID identifier)
      : radio_(std::move(radio)), identifier_(identifier) {}

  const UUID& identifier() const { return identifier_; }

  // A disconnection ends every subscription (the peripheral is told of each).
  void connect();
  void disconnect();
  bool isConnected() const;

  std::vector<DiscoveredService> discover() const;
  // Finds a characteristic's value handle in the published database; `reportReference`
  // (the 0x2908 descriptor's bytes) tells the Report characteristics apart.
  std::optional<std::uint16_t> findCharacteristic(const BluetoothUUID& uuid,
                                                  const std::optional<Bytes>& reportReference = std::nullopt) const;

  // Values the radio holds itself are answered at once; the others once the peripheral
  // responds. Descriptors are read by their own handle.
  void read(std::uint16_t handle, std::size_t offset, ReadDone done);
  // One batch; `done` (optional) receives the one response to it.
  void write(std::vector<WriteOperation> batch, WriteDone done = nullptr);
  // Success, or the ATT error that a central would get (no notify or indicate property,
  // unknown handle, not connected).
  ATTResult subscribe(std::uint16_t handle);
  void unsubscribe(std::uint16_t handle);
  // Asks the peripheral (on its queue) and bonds when it agrees.
  void bond();
  bool isBonded() const;

  std::vector<ReceivedValue> received() const;
  std::vector<ReceivedValue> takeReceived();
  // Called for each value as it arrives, on the thread that caused the delivery; it must
  // not call back into the radio.
  void onReceive(std::function<void(const ReceivedValue&)> callback);

 private:
  std::shared_ptr<SimulatedRadio> radio_;
  UUID identifier_;
};

class SimulatedRadio : public std::enable_shared_from_this<SimulatedRadio> {
 public:
  // Centrals and managers share the radio, so it lives in a shared_ptr.
  static std::shared_ptr<SimulatedRadio> create() { return std::shared_ptr<SimulatedRadio>(new SimulatedRadio); }
  SimulatedRadio(const SimulatedRadio&) = delete;
  SimulatedRadio& operator=(const SimulatedRadio&) = delete;

  PeripheralManagerFactory managerFactory();
  std::size_t managersCreated() const;

  void setDeliveryModel(DeliveryModel model);
  DeliveryModel deliveryModel() const;
  // A bond left from an earlier run.
  void addBond(const UUID& identifier);
  std::set<UUID> bonds() const;

  // Any raw value, 0 to 5 and beyond. Leaving poweredOn drops the database, advertising,
  // subscriptions and queued transmissions, as a real adapter does.
  void setState(ManagerState state);
  ManagerState state() const;

  void failAddService(const BluetoothUUID& service, BluetoothError error);
  // Answers every start of advertising with code 9 ("already on"), advertising all the same.
  void reportAdvertisingAlreadyOn(bool on);
  void failAdvertising(std::optional<BluetoothError> error);

  std::optional<AdvertisementData> advertisement() const;
  std::vector<ServiceRef> publishedServices() const;

  // Transmit queue: `capacity` values waiting at most; while the link is held nothing
  // leaves it. A refusal rule (given the 0-based number of the call) refuses calls even
  // with room, as a busy controller does; the ready callback then follows at once.
  void setTransmitCapacity(std::size_t capacity);
  void holdLink();
  void releaseLink();
  void setRefusal(std::function<bool(std::uint64_t call)> refuse);
  // Sees every updateValue call, under the radio's lock: it must not call back into it.
  void setUpdateObserver(std::function<void(const UpdateCall&)> observer);

  std::shared_ptr<SimulatedCentral> connect(const UUID& identifier, std::int64_t maximumUpdateValueLength = 182);

 private:
  friend class SimulatedCentral;

  SimulatedRadio() = default;
  std::shared_ptr<PeripheralManager> makeManager(std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue);
  void setLinkHeld(bool held);
  class Manager;
  // Stops posting to the queue of a manager that no longer exists.
  void managerGone(const Manager* manager);

  // The peripheral role, for the manager.
  void removeAllServices();
  void addService(ServiceRef service);
  void startAdvertising(AdvertisementData data);
  void stopAdvertising();
  bool isAdvertising() const;
  bool updateValue(const Bytes& value, const CharacteristicRef& characteristic, const std::vector<CentralRef>& centrals);
  void respond(const ATTRequest& request, ATTResult result);
  void removeBond(const UUID& identifier);

  // Centrals, for SimulatedCentral.
  void reconnect(const UUID& identifier);
  void disconnect(const UUID& identifier);
  bool isConnected(const UUID& identifier) const;
  std::vector<DiscoveredService> discover(const UUID& identifier) const;
  void read(const UUID& identifier, std::uint16_t handle, std::size_t offset, SimulatedCentral::ReadDone done);
  void write(const UUID& identifier, std::vector<WriteOperation> batch, SimulatedCentral::WriteDone done);
  ATTResult subscribe(const UUID& identifier, std::uint16_t handle);
  void unsubscribe(const UUID& identifier, std::uint16_t handle);
  void bond(const UUID& identifier);
  void bondAnswered(const UUID& identifier, bool accepted);
  bool isBonded(const UUID& identifier) const;
  std::vector<ReceivedValue> received(const UUID& identifier, bool take);
  void onReceive(const UUID& identifier, std::function<void(const ReceivedValue&)> callback);

  using Deliveries = std::vector<std::pair<std::function<void(const ReceivedValue&)>, ReceivedValue>>;

  struct CentralState {
    CentralRef ref;
    bool connected = true;
    std::set<std::uint16_t> subscriptions;
    std::vector<ReceivedValue> inbox;
    std::function<void(const ReceivedValue&)> onReceive;
  };
  struct Transmission {
    std::uint16_t handle;
    BluetoothUUID uuid;
    Bytes value;
    std::vector<UUID> targets;
    bool indication;
  };
  struct PendingResponse {
    bool isRead;
    SimulatedCentral::ReadDone readDone;
    SimulatedCentral::WriteDone writeDone;
  };

  // Per link, a central without a bond cannot use a characteristic that needs encryption.
  bool lacksBond(const CentralState& state, const MutableCharacteristic& characteristic) const;
  // Posts `call` to the current manager's executor, for its delegate.
  void notify(std::function<void(PeripheralManagerDelegate&, PeripheralManager&)> call);
  void powerDown();
  void flush(Deliveries& deliveries);
  void postReadyIfOwed();
  static void run(Deliveries& deliveries);
  CentralState& central(const UUID& identifier);
  const CentralState& central(const UUID& identifier) const;

  mutable std::mutex mutex_;
  std::weak_ptr<Manager> manager_;
  const Manager* currentManager_ = nullptr;
  std::weak_ptr<PeripheralManagerDelegate> delegate_;
  Executor* queue_ = nullptr;
  std::size_t managersCreated_ = 0;
  ManagerState state_ = ManagerState::unknown;
  DeliveryModel deliveryModel_ = DeliveryModel::perCentral;
  std::set<UUID> bonds_;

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
  std::uint64_t lastTransaction_ = 0;
  std::map<std::uint64_t, PendingResponse> pendingResponses_;
};


}  // namespace vantel
