#pragma once
// The machine's Bluetooth radio through BlueZ's D-Bus API: the peripheral role the BLE HID
// peripheral needs, over one connection to the system bus (or any bus, for tests).
//
// What BlueZ offers, and how it is used:
// - the first adapter with a GATT manager and an advertising manager; its Powered property
//   is the radio's state (no adapter: unsupported; bus access refused: unauthorized;
//   bluetoothd not running, gone, or not answering: resetting). The owner of org.bluez and the adapter are watched: a
//   bluetoothd that starts later or restarts, or an adapter that comes back, is taken, and
//   everything is registered with it again;
// - the GATT database as one application (GattManager1.RegisterApplication), registered
//   again as each service is added, so that every addService has its own answer; the
//   Generic Attribute service is bluetoothd's own and is not exported;
// - advertising as one LEAdvertisement1 object with the name, the services, the HID
//   appearance, and general discoverable whatever the adapter's own setting;
// - reads and writes of characteristics without a fixed value go to the delegate with the
//   request's offset and device; fixed values are answered here;
// - notifications through AcquireNotify's socket, one per characteristic: a full socket is
//   the refusal, its becoming writable the ready callback, its hang-up the unsubscription.
//   The device named when the socket is acquired is the subscribing central; bluetoothd
//   notifies every link that enabled notifications (DeliveryModel::perLink);
// - an Agent1 (capability DisplayYesNo, the default agent) that lets a device bond only when
//   the delegate agrees, and a watch on Device1.Paired that asks the delegate about our
//   bonds once made. Ours are the devices our agent was asked about and the centrals that
//   used our application; the user's other bonds (headsets, mice, phones paired through
//   the desktop) are never listed or removed.
//
// Threads: one thread owns the connection (DBusThread); the manager's operations post to
// it, and its callbacks post to the delegate's queue. updateValue writes the socket on the
// caller's thread, so that its answer is immediate.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bluetooth/peripheral_manager.hpp"

namespace vantel {

class DBusThread;

class BlueZRadio : public std::enable_shared_from_this<BlueZRadio> {
 public:
  // The system bus when `busAddress` is empty. None when the bus cannot be reached.
  static std::shared_ptr<BlueZRadio> connect(const std::string& busAddress = {});
  ~BlueZRadio();
  BlueZRadio(const BlueZRadio&) = delete;
  BlueZRadio& operator=(const BlueZRadio&) = delete;

  // Asks org.bluez now, waiting at most `timeout`: whether it has an adapter this backend
  // can use.
  bool hasAdapter(std::chrono::milliseconds timeout = std::chrono::seconds(2));

  PeripheralManagerFactory managerFactory();

  // The name phones list for this machine: the adapter's alias, which the user may have
  // changed; none until a manager has read it.
  std::optional<std::string> alias() const;

  // Where this backend's objects live on the bus.
  static constexpr const char* applicationPath = "/org/vantel/hid";
  static constexpr const char* advertisementPath = "/org/vantel/hid/advertisement";
  static constexpr const char* agentPath = "/org/vantel/agent";

 private:
  class Manager;
  struct Shared {
    mutable std::mutex mutex;
    std::optional<std::string> alias;
  };

  explicit BlueZRadio(std::shared_ptr<DBusThread> bus);

  std::shared_ptr<DBusThread> bus_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vantel
