/*
 * Builds peripheral managers that always report the unsupported state. Creating one posts a single
 * state callback, and adding a service or starting advertising posts a failure with code 2. Every
 * other call does nothing. Each posted job holds the manager and its delegate weakly, and is
 * dropped if either is gone when it runs.
 */
#include "bluetooth/unsupported_radio.hpp"

namespace vantel::UnsupportedRadio {

namespace {

class Manager final : public PeripheralManager, public std::enable_shared_from_this<Manager> {
 public:
  Manager(std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue) : delegate_(std::move(delegate)), queue_(queue) {}

  void announce() {
    // The state is posted rather than reported directly, so the delegate hears of it on the
    // executor it gave.
    queue_.post([weak = weak_from_this(), delegate = delegate_] {
      const auto self = weak.lock();
      const auto d = delegate.lock();
      if (self && d) d->peripheralManagerDidUpdateState(*self);
    });
  }

  ManagerState state() const override { return ManagerState::unsupported; }
  void removeAllServices() override {}
  // Never called while unsupported; answered all the same, as the interface promises.
  void addService(ServiceRef service) override {
    queue_.post([weak = weak_from_this(), delegate = delegate_, service] {
      const auto self = weak.lock();
      const auto d = delegate.lock();
      if (self && d) d->didAddService(*self, service, BluetoothError{2, "Bluetooth LE peripheral unsupported"});
    });
  }
  void startAdvertising(AdvertisementData) override {
    queue_.post([weak = weak_from_this(), delegate = delegate_] {
      const auto self = weak.lock();
      const auto d = delegate.lock();
      if (self && d) d->didStartAdvertising(*self, BluetoothError{2, "Bluetooth LE peripheral unsupported"});
    });
  }
  void stopAdvertising() override {}
  bool isAdvertising() const override { return false; }
  // Returns true, so callers treat each update as accepted although nothing is sent.
  bool updateValue(const Bytes&, const CharacteristicRef&, const std::vector<CentralRef>&) override { return true; }
  void respond(const ATTRequest&, ATTResult) override {}

 private:
  std::weak_ptr<PeripheralManagerDelegate> delegate_;
  Executor& queue_;
};

}  // namespace

PeripheralManagerFactory managerFactory() {
  return [](std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue,
            PeripheralManagerOptions) -> std::shared_ptr<PeripheralManager> {
    auto manager = std::make_shared<Manager>(std::move(delegate), queue);
    // announce uses weak_from_this, which only works once a shared_ptr owns the manager, so it is
    // called here after make_shared and not in the constructor.
    manager->announce();
    return manager;
  };
}

}  // namespace vantel::UnsupportedRadio
