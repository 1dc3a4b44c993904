#include "bluetooth/bluez/bluez_radio.hpp"

#include <sys/poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include <sdbus-c++/sdbus-c++.h>

#include "bluetooth/bluez/bluez_names.hpp"
#include "bluetooth/bluez/dbus_thread.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

namespace {

using ByteVector = std::vector<std::uint8_t>;
using Variants = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Variants>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

BluetoothError notPoweredOn() { return BluetoothError{1, "Bluetooth is not powered on"}; }

template <class T>
std::optional<T> option(const Variants& values, const std::string& name) {
  const auto it = values.find(name);
  if (it == values.end() || !it->second.containsValueOfType<T>()) return std::nullopt;
  return it->second.get<T>();
}

// A fixed value read at an offset, as bluetoothd would answer it itself.
ByteVector readFixed(const Bytes& value, const Variants& options) {
  const auto offset = option<std::uint16_t>(options, "offset").value_or(0);
  if (offset > value.size()) throw sdbus::Error(BlueZ::errorName(ATTResult::invalidOffset), "Invalid offset");
  return ByteVector(value.begin() + offset, value.end());
}

constexpr const char* rejected = "org.bluez.Error.Rejected";
// A bluetoothd that does not list its objects within this time is taken for not running.
constexpr auto discoveryTimeout = std::chrono::seconds(10);

}  // namespace

// What the delegate's queue and the bus thread share.
struct LinkState {
  std::mutex mutex;
  Executor* queue = nullptr;  // none once the manager is gone
  ManagerState state = ManagerState::unknown;
  bool advertising = false;
  std::map<UUID, std::string> bonds;  // identifier to device path
  std::map<const MutableCharacteristic*, int> sockets;  // our end of each acquired socket
};

// Everything that lives on the bus thread.
class BlueZLink : public std::enable_shared_from_this<BlueZLink> {
 public:
  using DelegateCall = std::function<void(PeripheralManagerDelegate&, PeripheralManager&)>;

  BlueZLink(DBusThread& bus, std::shared_ptr<LinkState> state, std::function<void(std::optional<std::string>)> onAlias)
      : bus_(bus), conn_(bus.connection()), state_(std::move(state)), onAlias_(std::move(onAlias)) {}

  std::weak_ptr<PeripheralManager> owner;
  std::weak_ptr<PeripheralManagerDelegate> delegate;

  void start();
  void shutdown();
  void removeAllServices();
  void addService(const ServiceRef& service);
  void startAdvertising(const AdvertisementData& data);
  void stopAdvertising();
  void watchWritable(const MutableCharacteristic* characteristic);
  void answer(std::uint64_t transaction, const Bytes& value, ATTResult result);
  void removeDevice(const std::string& path);
  void removeBond(const UUID& identifier);

 private:
  struct Device {
    BlueZ::Address address{};
    bool paired = false;
    // Ours to unpair: our agent was asked about it, or it used our application. Any other
    // bond is the user's (a headset, a mouse, a phone paired for something else).
    bool ours = false;
  };
  struct NotifyLink {
    int watch = 0;
    CentralRef central;
    CharacteristicRef characteristic;
  };

  void toDelegate(DelegateCall call);
  void setState(ManagerState state);
  void setAdvertising(bool on);
  void discover();
  void ownerChanged(const std::string& previous, const std::string& next);
  void dropAdapter();
  void readObjects(const ManagedObjects& objects);
  void device(const std::string& path, const Variants& properties);
  void bonded(const std::string& path, bool paired);
  // Keeps state_->bonds to our bonded devices.
  void syncBond(const std::string& path);
  // The device reached us: through our agent, a subscription, or a read or write, which
  // last `asks` the delegate about a bond made before (by another agent, or before start).
  void claim(const std::string& path, bool asks);
  void propertiesChanged(sdbus::Message& message);
  void objectsChanged(sdbus::Message& message);
  void exportAgent();
  void registerAgent();
  // mayBond while pairing; shouldBond once `complete`.
  void askBond(const std::string& devicePath, bool complete, std::function<void(bool)> answer);
  void readdress(const std::string& path, const BlueZ::Address& address);
  CentralRef centralFor(const std::string& devicePath, std::uint16_t mtu) const;
  void exportService(const ServiceRef& service, std::size_t index);
  void exportCharacteristic(const CharacteristicRef& characteristic, const std::string& path,
                            const std::string& servicePath, std::vector<std::unique_ptr<sdbus::IObject>>& objects);
  void registerApplication(std::function<void(std::optional<BluetoothError>)> done);
  std::tuple<sdbus::UnixFd, std::uint16_t> acquireNotify(const CharacteristicRef& characteristic, const Variants& options);
  void closeSocket(const MutableCharacteristic* characteristic, bool tellDelegate);
  void dropAdvertisement();

  DBusThread& bus_;
  sdbus::IConnection& conn_;
  std::shared_ptr<LinkState> state_;
  std::function<void(std::optional<std::string>)> onAlias_;
  Logger& log_ = Log::bluetooth();

  sdbus::Slot propertiesMatch_;
  sdbus::Slot objectsMatch_;
  sdbus::Slot ownerMatch_;
  bool discovering_ = false;
  std::unique_ptr<sdbus::IProxy> root_;
  std::unique_ptr<sdbus::IProxy> adapter_;
  std::unique_ptr<sdbus::IProxy> agentManager_;
  std::string adapterPath_;
  BlueZ::Address adapterAddress_{};
  std::map<std::string, Device> devices_;

  std::unique_ptr<sdbus::IObject> application_;
  std::vector<std::pair<ServiceRef, std::vector<std::unique_ptr<sdbus::IObject>>>> exported_;
  std::map<const MutableCharacteristic*, NotifyLink> notifyLinks_;
  bool registered_ = false;
  std::uint64_t generation_ = 0;
  std::unique_ptr<sdbus::IObject> advertisement_;
  std::unique_ptr<sdbus::IObject> agent_;
  bool agentRegistered_ = false;
  std::uint64_t lastAgentRequest_ = 0;
  std::set<std::uint64_t> agentRequests_;  // awaiting the delegate's answer
  // Counts the daemons seen: a reply from one that has gone since is void.
  std::uint64_t daemon_ = 0;
  std::uint64_t lastTransaction_ = 0;
  std::map<std::uint64_t, std::shared_ptr<sdbus::Result<ByteVector>>> reads_;
  std::map<std::uint64_t, std::shared_ptr<sdbus::Result<>>> writes_;
};

void BlueZLink::toDelegate(DelegateCall call) {
  std::lock_guard lock(state_->mutex);
  if (state_->queue == nullptr) return;
  state_->queue->post([owner = owner, delegate = delegate, call = std::move(call)] {
    const auto m = owner.lock();
    const auto d = delegate.lock();
    if (m && d) call(*d, *m);
  });
}

void BlueZLink::setState(ManagerState state) {
  {
    std::lock_guard lock(state_->mutex);
    state_->state = state;
  }
  if (state != ManagerState::poweredOn) dropAdvertisement();
  toDelegate([](PeripheralManagerDelegate& d, PeripheralManager& m) { d.peripheralManagerDidUpdateState(m); });
}

void BlueZLink::setAdvertising(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->advertising = on;
}

void BlueZLink::start() {
  const std::weak_ptr<BlueZLink> weak = weak_from_this();
  const auto sender = std::string("sender='") + BlueZ::service + "'";
  propertiesMatch_ = conn_.addMatch(
      "type='signal'," + sender + ",interface='" + BlueZ::propertiesInterface + "',member='PropertiesChanged'",
      [weak](sdbus::Message& message) {
        if (const auto self = weak.lock()) self->propertiesChanged(message);
      });
  objectsMatch_ = conn_.addMatch("type='signal'," + sender + ",interface='" + BlueZ::objectManagerInterface + "'",
                                 [weak](sdbus::Message& message) {
                                   if (const auto self = weak.lock()) self->objectsChanged(message);
                                 });
  // bluetoothd may start after us, restart, or die: everything is registered again with
  // each new owner of its name.
  ownerMatch_ = conn_.addMatch(std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                           "member='NameOwnerChanged',arg0='") +
                                   BlueZ::service + "'",
                               [weak](sdbus::Message& message) {
                                 const auto self = weak.lock();
                                 if (!self) return;
                                 std::string name, previous, next;
                                 message >> name >> previous >> next;
                                 self->ownerChanged(previous, next);
                               });
  exportAgent();
  root_ = sdbus::createProxy(conn_, BlueZ::service, "/");
  discover();
}

void BlueZLink::discover() {
  if (discovering_) return;
  discovering_ = true;
  root_->callMethodAsync("GetManagedObjects")
      .onInterface(BlueZ::objectManagerInterface)
      .withTimeout(discoveryTimeout)
      .uponReplyInvoke([weak = weak_from_this(), daemon = daemon_](const sdbus::Error* error, ManagedObjects objects) {
        const auto self = weak.lock();
        if (!self) return;
        if (daemon != self->daemon_) return;  // asked a daemon that has gone since
        self->discovering_ = false;
        if (self->adapter_) return;
        if (error) {
          self->log_.error("BlueZ unavailable: {}: {}", error->getName(), error->getMessage());
          // Any other answer than a refusal means no bluetoothd answered: not on the bus
          // (ServiceUnknown), failing to start when the bus activated it, or hung. Its name
          // appearing later starts everything again.
          const bool denied = error->getName() == "org.freedesktop.DBus.Error.AccessDenied";
          self->setState(denied ? ManagerState::unauthorized : ManagerState::resetting);
          return;
        }
        self->readObjects(objects);
      });
}

void BlueZLink::ownerChanged(const std::string& previous, const std::string& next) {
  if (!previous.empty()) {
    log_.error("bluetoothd went away");
    ++daemon_;
    discovering_ = false;
    agentRegistered_ = false;
    agentRequests_.clear();
    dropAdapter();
    // Waiting for it to come back, not ready: nothing of ours is registered any more.
    setState(ManagerState::resetting);
  }
  if (!next.empty()) {
    log_.notice("bluetoothd is on the bus");
    ++daemon_;
    discovering_ = false;
    discover();
  }
}

// Everything registered with the adapter went with it: the application, the advertisement,
// the links and their sockets, the devices.
void BlueZLink::dropAdapter() {
  ++generation_;
  registered_ = false;
  while (!notifyLinks_.empty()) closeSocket(notifyLinks_.begin()->first, true);
  for (auto& [transaction, result] : reads_) result->returnError(sdbus::Error("org.bluez.Error.Failed", "Gone"));
  for (auto& [transaction, result] : writes_) result->returnError(sdbus::Error("org.bluez.Error.Failed", "Gone"));
  reads_.clear();
  writes_.clear();
  adapter_.reset();
  adapterPath_.clear();
  advertisement_.reset();
  setAdvertising(false);
  devices_.clear();
  std::lock_guard lock(state_->mutex);
  state_->bonds.clear();
}

void BlueZLink::readObjects(const ManagedObjects& objects) {
  for (const auto& [path, interfaces] : objects) {
    const auto adapter = interfaces.find(BlueZ::adapterInterface);
    if (adapter == interfaces.end() || !interfaces.contains(BlueZ::gattManagerInterface) ||
        !interfaces.contains(BlueZ::advertisingManagerInterface)) {
      continue;
    }
    const auto address = BlueZ::parseAddress(option<std::string>(adapter->second, "Address").value_or(""));
    adapterPath_ = path;
    adapterAddress_ = address.value_or(BlueZ::Address{});
    onAlias_(option<std::string>(adapter->second, "Alias"));
    adapter_ = sdbus::createProxy(conn_, BlueZ::service, adapterPath_);
    const bool powered = option<bool>(adapter->second, "Powered").value_or(false);
    log_.notice("BlueZ adapter {}", adapterPath_);
    for (const auto& [devicePath, deviceInterfaces] : objects) {
      const auto device = deviceInterfaces.find(BlueZ::deviceInterface);
      if (device != deviceInterfaces.end()) this->device(devicePath, device->second);
    }
    if (!agentRegistered_) registerAgent();
    setState(powered ? ManagerState::poweredOn : ManagerState::poweredOff);
    return;
  }
  log_.error("BlueZ has no adapter that can act as a peripheral");
  setState(ManagerState::unsupported);
}

void BlueZLink::device(const std::string& path, const Variants& properties) {
  if (adapterPath_.empty() || path.rfind(adapterPath_ + "/", 0) != 0) return;
  auto& entry = devices_[path];
  if (const auto address = BlueZ::parseAddress(option<std::string>(properties, "Address").value_or(""))) {
    entry.address = *address;
  } else if (const auto inPath = BlueZ::addressInPath(path)) {
    entry.address = *inPath;
  }
  entry.paired = option<bool>(properties, "Paired").value_or(false) || option<bool>(properties, "Bonded").value_or(false);
  syncBond(path);
}

void BlueZLink::syncBond(const std::string& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) return;
  const auto identifier = BlueZ::centralIdentifier(adapterAddress_, it->second.address);
  std::lock_guard lock(state_->mutex);
  if (it->second.paired && it->second.ours) {
    state_->bonds[identifier] = path;
  } else if (const auto bond = state_->bonds.find(identifier); bond != state_->bonds.end() && bond->second == path) {
    state_->bonds.erase(bond);
  }
}

void BlueZLink::claim(const std::string& path, bool asks) {
  if (path.empty()) return;
  if (!devices_.contains(path)) device(path, {});
  const auto it = devices_.find(path);
  if (it == devices_.end() || it->second.ours) return;
  it->second.ours = true;
  syncBond(path);
  if (!asks || !it->second.paired) return;
  askBond(path, true, [weak = weak_from_this(), path](bool accepted) {
    const auto self = weak.lock();
    if (self && !accepted) self->removeDevice(path);
  });
}

// A bond that appears while we run, with a device our agent was asked about or that used
// our application, is where trust is granted. By now the phone's identity address has
// replaced its temporary one, so the identifier is the one it will have in later runs.
// Bonds the desktop's agent made with other devices are none of our business.
void BlueZLink::bonded(const std::string& path, bool paired) {
  const auto it = devices_.find(path);
  if (it == devices_.end() || it->second.paired == paired) return;
  it->second.paired = paired;
  syncBond(path);
  if (!paired) return;
  if (!it->second.ours) {
    log_.notice("Bond {} made outside Vantel: left alone", path);
    return;
  }
  askBond(path, true, [weak = weak_from_this(), path](bool accepted) {
    const auto self = weak.lock();
    if (self && !accepted) self->removeDevice(path);
  });
}

void BlueZLink::propertiesChanged(sdbus::Message& message) {
  std::string interface;
  Variants changed;
  std::vector<std::string> invalidated;
  message >> interface >> changed >> invalidated;
  const auto path = message.getPath();
  if (interface == BlueZ::adapterInterface && path == adapterPath_) {
    if (changed.contains("Alias")) onAlias_(option<std::string>(changed, "Alias"));
    if (const auto powered = option<bool>(changed, "Powered")) {
      setState(*powered ? ManagerState::poweredOn : ManagerState::poweredOff);
    }
  } else if (interface == BlueZ::deviceInterface) {
    if (!devices_.contains(path)) device(path, {});
    if (const auto address = BlueZ::parseAddress(option<std::string>(changed, "Address").value_or(""))) {
      readdress(path, *address);
    }
    if (const auto paired = option<bool>(changed, "Paired")) bonded(path, *paired);
    if (const auto bonds = option<bool>(changed, "Bonded"); bonds && *bonds) bonded(path, true);
  }
}

void BlueZLink::objectsChanged(sdbus::Message& message) {
  sdbus::ObjectPath path;
  message >> path;
  if (message.getMemberName() == "InterfacesAdded") {
    Interfaces interfaces;
    message >> interfaces;
    // An adapter (back) while we have none: look at the whole tree again.
    if (!adapter_ && (interfaces.contains(BlueZ::adapterInterface) || interfaces.contains(BlueZ::gattManagerInterface) ||
                      interfaces.contains(BlueZ::advertisingManagerInterface))) {
      discover();
      return;
    }
    const auto device = interfaces.find(BlueZ::deviceInterface);
    if (device == interfaces.end()) return;
    const bool paired = option<bool>(device->second, "Paired").value_or(false);
    auto properties = device->second;
    properties.erase("Paired");
    properties.erase("Bonded");
    this->device(path, properties);
    if (paired) bonded(path, true);
  } else if (message.getMemberName() == "InterfacesRemoved") {
    std::vector<std::string> interfaces;
    message >> interfaces;
    const auto has = [&](const char* name) { return std::find(interfaces.begin(), interfaces.end(), name) != interfaces.end(); };
    if (has(BlueZ::deviceInterface)) {
      if (const auto it = devices_.find(path); it != devices_.end()) {
        std::lock_guard lock(state_->mutex);
        state_->bonds.erase(BlueZ::centralIdentifier(adapterAddress_, it->second.address));
      }
      devices_.erase(path);
    }
    if (!adapterPath_.empty() && path == adapterPath_ &&
        (has(BlueZ::adapterInterface) || has(BlueZ::gattManagerInterface) || has(BlueZ::advertisingManagerInterface))) {
      log_.error("BlueZ adapter {} went away", adapterPath_);
      dropAdapter();
      setState(ManagerState::unsupported);
    }
  }
}

CentralRef BlueZLink::centralFor(const std::string& devicePath, std::uint16_t mtu) const {
  std::optional<BlueZ::Address> address;
  if (const auto it = devices_.find(devicePath); it != devices_.end()) {
    address = it->second.address;
  } else {
    address = BlueZ::addressInPath(devicePath);
  }
  // Three bytes of ATT header in every notification.
  const std::int64_t length = mtu > 3 ? mtu - 3 : 20;
  return std::make_shared<const Central>(
      Central{address ? BlueZ::centralIdentifier(adapterAddress_, *address) : UUID{}, length});
}

// Pairing resolves a phone's private address into its identity address.
void BlueZLink::readdress(const std::string& path, const BlueZ::Address& address) {
  auto& entry = devices_[path];
  {
    std::lock_guard lock(state_->mutex);
    state_->bonds.erase(BlueZ::centralIdentifier(adapterAddress_, entry.address));
  }
  entry.address = address;
  syncBond(path);
}

void BlueZLink::askBond(const std::string& devicePath, bool complete, std::function<void(bool)> answer) {
  const auto central = centralFor(devicePath, 0);
  toDelegate([central, complete, weak = weak_from_this(), bus = &bus_,
              answer = std::move(answer)](PeripheralManagerDelegate& d, PeripheralManager& m) {
    const bool accepted = complete ? d.shouldBond(m, central) : d.mayBond(m, central);
    // The manager, and so the bus thread, lives while this runs.
    bus->post([weak, answer, accepted] {
      if (weak.lock()) answer(accepted);
    });
  });
}

void BlueZLink::exportAgent() {
  const std::weak_ptr<BlueZLink> weak = weak_from_this();
  agent_ = sdbus::createObject(conn_, BlueZRadio::agentPath);
  const auto decide = [weak](std::shared_ptr<sdbus::Result<>> result, const sdbus::ObjectPath& device) {
    const auto self = weak.lock();
    if (!self) return;
    self->claim(device, false);
    const auto id = ++self->lastAgentRequest_;
    self->agentRequests_.insert(id);
    self->askBond(device, false, [weak, id, result](bool accepted) {
      const auto link = weak.lock();
      // Cancelled or released meanwhile: bluetoothd expects no answer any more.
      if (!link || link->agentRequests_.erase(id) == 0) return;
      if (accepted) {
        result->returnResults();
      } else {
        result->returnError(sdbus::Error(rejected, "Pairing is not open"));
      }
    });
  };
  // bluetoothd has unregistered the agent already (it is going away, or another agent
  // took over): nothing to unregister at the end, no request to answer.
  agent_->registerMethod("Release").onInterface(BlueZ::agentInterface).implementedAs([weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->log_.notice("Pairing agent released");
    self->agentRegistered_ = false;
    self->agentRequests_.clear();
  });
  // The request in progress failed before we answered it.
  agent_->registerMethod("Cancel").onInterface(BlueZ::agentInterface).implementedAs([weak] {
    if (const auto self = weak.lock()) self->agentRequests_.clear();
  });
  // Legacy PIN and passkey entry need a user at this machine, which the pairing sheet is not.
  agent_->registerMethod("RequestPinCode")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([](const sdbus::ObjectPath&) -> std::string { throw sdbus::Error(rejected, "No PIN"); });
  agent_->registerMethod("RequestPasskey")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([](const sdbus::ObjectPath&) -> std::uint32_t { throw sdbus::Error(rejected, "No passkey"); });
  // Answered with an empty reply, as any pairing here, only while it may go on; the PIN is
  // not logged.
  agent_->registerMethod("DisplayPinCode")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([decide](sdbus::Result<>&& result, const sdbus::ObjectPath& device, const std::string&) {
        decide(std::make_shared<sdbus::Result<>>(std::move(result)), device);
      });
  agent_->registerMethod("DisplayPasskey")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([weak](const sdbus::ObjectPath& device, std::uint32_t, std::uint16_t) {
        if (const auto self = weak.lock()) self->claim(device, false);
      });
  agent_->registerMethod("RequestConfirmation")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([decide](sdbus::Result<>&& result, const sdbus::ObjectPath& device, std::uint32_t) {
        decide(std::make_shared<sdbus::Result<>>(std::move(result)), device);
      });
  agent_->registerMethod("RequestAuthorization")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([decide](sdbus::Result<>&& result, const sdbus::ObjectPath& device) {
        decide(std::make_shared<sdbus::Result<>>(std::move(result)), device);
      });
  // Incoming connections of bonded devices: ours are trusted phones (the others are
  // removed), the rest are the user's devices, which are not ours to refuse.
  agent_->registerMethod("AuthorizeService")
      .onInterface(BlueZ::agentInterface)
      .implementedAs([weak](const sdbus::ObjectPath& device, const std::string&) {
        const auto self = weak.lock();
        const auto it = self ? self->devices_.find(device) : decltype(self->devices_)::iterator{};
        if (!self || it == self->devices_.end() || !it->second.paired) throw sdbus::Error(rejected, "Not bonded");
      });
  agent_->finishRegistration();
}

void BlueZLink::registerAgent() {
  const std::weak_ptr<BlueZLink> weak = weak_from_this();
  agentManager_ = sdbus::createProxy(conn_, BlueZ::service, BlueZ::agentManagerPath);
  // DisplayYesNo makes the phone compare numbers, so that bluetoothd asks the agent; the
  // user confirms on the phone, having opened the window here.
  agentManager_->callMethodAsync("RegisterAgent")
      .onInterface(BlueZ::agentManagerInterface)
      .withArguments(sdbus::ObjectPath(BlueZRadio::agentPath), std::string("DisplayYesNo"))
      .uponReplyInvoke([weak, daemon = daemon_](const sdbus::Error* error) {
        const auto self = weak.lock();
        if (!self || daemon != self->daemon_) return;
        if (error) {
          self->log_.error("Cannot register the pairing agent: {}", error->getMessage());
          return;
        }
        self->agentRegistered_ = true;
        self->agentManager_->callMethodAsync("RequestDefaultAgent")
            .onInterface(BlueZ::agentManagerInterface)
            .withArguments(sdbus::ObjectPath(BlueZRadio::agentPath))
            .uponReplyInvoke([weak](const sdbus::Error* failure) {
              const auto link = weak.lock();
              if (link && failure) link->log_.error("Pairing agent not made the default: {}", failure->getMessage());
            });
      });
}

void BlueZLink::removeDevice(const std::string& path) {
  if (!adapter_) return;
  log_.notice("Removing bond {}", path);
  adapter_->callMethodAsync("RemoveDevice")
      .onInterface(BlueZ::adapterInterface)
      .withArguments(sdbus::ObjectPath(path))
      .uponReplyInvoke([weak = weak_from_this()](const sdbus::Error* error) {
        const auto self = weak.lock();
        if (self && error) self->log_.error("Cannot remove bond: {}", error->getMessage());
      });
}

// The delegate names bonds we listed, centrals that used our application, and phones it
// trusted (bonded through us in some run).
void BlueZLink::removeBond(const UUID& identifier) {
  for (const auto& [path, device] : devices_) {
    if (BlueZ::centralIdentifier(adapterAddress_, device.address) != identifier) continue;
    {
      std::lock_guard lock(state_->mutex);
      state_->bonds.erase(identifier);
    }
    removeDevice(path);
    return;
  }
}

void BlueZLink::removeAllServices() {
  ++generation_;
  if (registered_ && adapter_) {
    adapter_->callMethod("UnregisterApplication")
        .onInterface(BlueZ::gattManagerInterface)
        .withArguments(sdbus::ObjectPath(BlueZRadio::applicationPath))
        .dontExpectReply();
  }
  registered_ = false;
  while (!notifyLinks_.empty()) closeSocket(notifyLinks_.begin()->first, false);
  for (auto& [transaction, result] : reads_) result->returnError(sdbus::Error("org.bluez.Error.Failed", "Removed"));
  for (auto& [transaction, result] : writes_) result->returnError(sdbus::Error("org.bluez.Error.Failed", "Removed"));
  reads_.clear();
  writes_.clear();
  exported_.clear();
}

void BlueZLink::addService(const ServiceRef& service) {
  const auto answer = [this, service](std::optional<BluetoothError> error) {
    toDelegate([service, error](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didAddService(m, service, error); });
  };
  ManagerState state;
  {
    std::lock_guard lock(state_->mutex);
    state = state_->state;
  }
  if (state != ManagerState::poweredOn || !adapter_) {
    answer(notPoweredOn());
    return;
  }
  // bluetoothd publishes its own Generic Attribute service, Service Changed included.
  if (service->uuid == BluetoothUUID::fromShort(0x1801)) {
    answer(std::nullopt);
    return;
  }
  if (!application_) {
    application_ = sdbus::createObject(conn_, BlueZRadio::applicationPath);
    application_->addObjectManager();
    application_->finishRegistration();
  }
  exportService(service, exported_.size());
  registerApplication([weak = weak_from_this(), service](std::optional<BluetoothError> error) {
    const auto self = weak.lock();
    if (!self) return;
    self->toDelegate([service, error](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didAddService(m, service, error); });
  });
}

void BlueZLink::exportService(const ServiceRef& service, std::size_t index) {
  const auto path = std::string(BlueZRadio::applicationPath) + "/service" + std::to_string(index);
  std::vector<std::unique_ptr<sdbus::IObject>> objects;
  auto object = sdbus::createObject(conn_, path);
  object->registerProperty("UUID").onInterface(BlueZ::gattServiceInterface).withGetter([uuid = BlueZ::uuidText(service->uuid)] {
    return uuid;
  });
  object->registerProperty("Primary").onInterface(BlueZ::gattServiceInterface).withGetter([primary = service->primary] {
    return primary;
  });
  object->finishRegistration();
  objects.push_back(std::move(object));
  for (std::size_t i = 0; i < service->characteristics.size(); ++i) {
    exportCharacteristic(service->characteristics[i], path + "/char" + std::to_string(i), path, objects);
  }
  exported_.emplace_back(service, std::move(objects));
}

void BlueZLink::exportCharacteristic(const CharacteristicRef& characteristic, const std::string& path,
                                     const std::string& servicePath,
                                     std::vector<std::unique_ptr<sdbus::IObject>>& objects) {
  const std::weak_ptr<BlueZLink> weak = weak_from_this();
  const auto* interface = BlueZ::gattCharacteristicInterface;
  auto object = sdbus::createObject(conn_, path);
  object->registerProperty("UUID").onInterface(interface).withGetter([uuid = BlueZ::uuidText(characteristic->uuid)] {
    return uuid;
  });
  object->registerProperty("Service").onInterface(interface).withGetter([servicePath] {
    return sdbus::ObjectPath(servicePath);
  });
  object->registerProperty("Flags").onInterface(interface).withGetter([flags = BlueZ::characteristicFlags(*characteristic)] {
    return flags;
  });
  if (characteristic->value) {
    object->registerMethod("ReadValue").onInterface(interface).implementedAs([weak, value = *characteristic->value](const Variants& options) {
      if (const auto self = weak.lock()) self->claim(option<sdbus::ObjectPath>(options, "device").value_or(sdbus::ObjectPath()), true);
      return readFixed(value, options);
    });
    object->registerMethod("WriteValue").onInterface(interface).implementedAs([weak](const ByteVector&, const Variants& options) {
      if (const auto self = weak.lock()) self->claim(option<sdbus::ObjectPath>(options, "device").value_or(sdbus::ObjectPath()), true);
      throw sdbus::Error(BlueZ::errorName(ATTResult::writeNotPermitted), "Fixed value");
    });
  } else {
    object->registerMethod("ReadValue")
        .onInterface(interface)
        .implementedAs([weak, characteristic](sdbus::Result<ByteVector>&& result, const Variants& options) {
          const auto self = weak.lock();
          if (!self) return;
          const auto device = option<sdbus::ObjectPath>(options, "device").value_or(sdbus::ObjectPath());
          self->claim(device, true);
          auto request = std::make_shared<ATTRequest>(
              ATTRequest{self->centralFor(device, option<std::uint16_t>(options, "mtu").value_or(0)), characteristic,
                         option<std::uint16_t>(options, "offset").value_or(0), {}, ++self->lastTransaction_});
          self->reads_[request->transaction] = std::make_shared<sdbus::Result<ByteVector>>(std::move(result));
          self->toDelegate([request](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didReceiveReadRequest(m, request); });
        });
    object->registerMethod("WriteValue")
        .onInterface(interface)
        .implementedAs([weak, characteristic](sdbus::Result<>&& result, const ByteVector& value, const Variants& options) {
          const auto self = weak.lock();
          if (!self) return;
          const auto device = option<sdbus::ObjectPath>(options, "device").value_or(sdbus::ObjectPath());
          self->claim(device, true);
          auto request = std::make_shared<ATTRequest>(
              ATTRequest{self->centralFor(device, option<std::uint16_t>(options, "mtu").value_or(0)), characteristic,
                         option<std::uint16_t>(options, "offset").value_or(0), Bytes(value.begin(), value.end()),
                         ++self->lastTransaction_});
          self->writes_[request->transaction] = std::make_shared<sdbus::Result<>>(std::move(result));
          self->toDelegate([request](PeripheralManagerDelegate& d, PeripheralManager& m) {
            d.didReceiveWriteRequests(m, {request});
          });
        });
  }
  if (characteristic->properties & CharacteristicProperty::notify) {
    // Its presence makes bluetoothd use AcquireNotify rather than StartNotify.
    object->registerProperty("NotifyAcquired").onInterface(interface).withGetter([weak, raw = characteristic.get()] {
      const auto self = weak.lock();
      return self && self->notifyLinks_.contains(raw);
    });
    object->registerMethod("AcquireNotify").onInterface(interface).implementedAs([weak, characteristic](const Variants& options) {
      const auto self = weak.lock();
      if (!self) throw sdbus::Error("org.bluez.Error.Failed", "Gone");
      return self->acquireNotify(characteristic, options);
    });
    object->registerMethod("StartNotify").onInterface(interface).implementedAs([] {
      throw sdbus::Error("org.bluez.Error.NotSupported", "Use AcquireNotify");
    });
    object->registerMethod("StopNotify").onInterface(interface).implementedAs([] {});
  }
  object->finishRegistration();
  objects.push_back(std::move(object));
  for (std::size_t i = 0; i < characteristic->descriptors.size(); ++i) {
    const auto& descriptor = characteristic->descriptors[i];
    auto child = sdbus::createObject(conn_, path + "/desc" + std::to_string(i));
    const auto* descriptorInterface = BlueZ::gattDescriptorInterface;
    child->registerProperty("UUID").onInterface(descriptorInterface).withGetter([uuid = BlueZ::uuidText(descriptor.uuid)] {
      return uuid;
    });
    child->registerProperty("Characteristic").onInterface(descriptorInterface).withGetter([path] {
      return sdbus::ObjectPath(path);
    });
    child->registerProperty("Flags").onInterface(descriptorInterface).withGetter([] {
      return std::vector<std::string>{"read"};
    });
    child->registerMethod("ReadValue").onInterface(descriptorInterface).implementedAs([weak, value = descriptor.value](const Variants& options) {
      if (const auto self = weak.lock()) self->claim(option<sdbus::ObjectPath>(options, "device").value_or(sdbus::ObjectPath()), true);
      return readFixed(value, options);
    });
    child->finishRegistration();
    objects.push_back(std::move(child));
  }
}

void BlueZLink::registerApplication(std::function<void(std::optional<BluetoothError>)> done) {
  const std::weak_ptr<BlueZLink> weak = weak_from_this();
  const auto generation = generation_;
  auto doRegister = [weak, generation, done] {
    const auto self = weak.lock();
    if (!self || !self->adapter_) return;
    self->adapter_->callMethodAsync("RegisterApplication")
        .onInterface(BlueZ::gattManagerInterface)
        .withArguments(sdbus::ObjectPath(BlueZRadio::applicationPath), Variants{})
        .uponReplyInvoke([weak, generation, done](const sdbus::Error* error) {
          const auto link = weak.lock();
          if (!link) return;
          // Services removed meanwhile: this registration is void.
          if (generation != link->generation_) return;
          link->registered_ = error == nullptr;
          if (error) {
            link->log_.error("RegisterApplication: {}: {}", error->getName(), error->getMessage());
            done(BluetoothError{1, error->getMessage()});
          } else {
            done(std::nullopt);
          }
        });
  };
  if (!registered_) {
    doRegister();
    return;
  }
  // bluetoothd reads the application's objects once, at registration: register it again
  // with the new service.
  registered_ = false;
  adapter_->callMethodAsync("UnregisterApplication")
      .onInterface(BlueZ::gattManagerInterface)
      .withArguments(sdbus::ObjectPath(BlueZRadio::applicationPath))
      .uponReplyInvoke([doRegister](const sdbus::Error*) { doRegister(); });
}

std::tuple<sdbus::UnixFd, std::uint16_t> BlueZLink::acquireNotify(const CharacteristicRef& characteristic,
                                                                  const Variants& options) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
    throw sdbus::Error("org.bluez.Error.Failed", "No socket");
  }
  const auto* raw = characteristic.get();
  if (notifyLinks_.contains(raw)) closeSocket(raw, true);
  const auto mtu = option<std::uint16_t>(options, "mtu").value_or(23);
  const auto device = option<sdbus::ObjectPath>(options, "device").value_or(sdbus::ObjectPath());
  // The subscription itself is the delegate's question: an untrusted central is removed.
  claim(device, false);
  const auto central = centralFor(device, mtu);
  {
    std::lock_guard lock(state_->mutex);
    state_->sockets[raw] = fds[0];
  }
  const auto watch = bus_.watch(fds[0], 0, [weak = weak_from_this(), raw](short revents) {
    const auto self = weak.lock();
    if (!self) return;
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      self->closeSocket(raw, true);
      return;
    }
    if (revents & POLLOUT) {
      const auto it = self->notifyLinks_.find(raw);
      if (it != self->notifyLinks_.end()) self->bus_.setEvents(it->second.watch, 0);
      self->toDelegate([](PeripheralManagerDelegate& d, PeripheralManager& m) { d.isReadyToUpdateSubscribers(m); });
    }
  });
  notifyLinks_[raw] = NotifyLink{watch, central, characteristic};
  toDelegate([central, characteristic](PeripheralManagerDelegate& d, PeripheralManager& m) {
    d.didSubscribeToCharacteristic(m, central, characteristic);
  });
  return {sdbus::UnixFd(fds[1], sdbus::adopt_fd), mtu};
}

void BlueZLink::watchWritable(const MutableCharacteristic* characteristic) {
  if (const auto it = notifyLinks_.find(characteristic); it != notifyLinks_.end()) {
    bus_.setEvents(it->second.watch, POLLOUT);
  }
}

void BlueZLink::closeSocket(const MutableCharacteristic* characteristic, bool tellDelegate) {
  const auto it = notifyLinks_.find(characteristic);
  if (it == notifyLinks_.end()) return;
  auto link = std::move(it->second);
  notifyLinks_.erase(it);
  bus_.unwatch(link.watch);
  {
    std::lock_guard lock(state_->mutex);
    if (const auto socket = state_->sockets.find(characteristic); socket != state_->sockets.end()) {
      ::close(socket->second);
      state_->sockets.erase(socket);
    }
  }
  if (!tellDelegate) return;
  toDelegate([central = link.central, characteristic = link.characteristic](PeripheralManagerDelegate& d,
                                                                            PeripheralManager& m) {
    d.didUnsubscribeFromCharacteristic(m, central, characteristic);
  });
}

void BlueZLink::answer(std::uint64_t transaction, const Bytes& value, ATTResult result) {
  if (const auto read = reads_.find(transaction); read != reads_.end()) {
    if (result == ATTResult::success) {
      read->second->returnResults(ByteVector(value.begin(), value.end()));
    } else {
      read->second->returnError(sdbus::Error(BlueZ::errorName(result), "Refused"));
    }
    reads_.erase(read);
  } else if (const auto write = writes_.find(transaction); write != writes_.end()) {
    if (result == ATTResult::success) {
      write->second->returnResults();
    } else {
      write->second->returnError(sdbus::Error(BlueZ::errorName(result), "Refused"));
    }
    writes_.erase(write);
  }
}

void BlueZLink::startAdvertising(const AdvertisementData& data) {
  ManagerState state;
  {
    std::lock_guard lock(state_->mutex);
    state = state_->state;
  }
  if (state != ManagerState::poweredOn || !adapter_) {
    setAdvertising(false);
    toDelegate([](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didStartAdvertising(m, notPoweredOn()); });
    return;
  }
  advertisement_.reset();
  advertisement_ = sdbus::createObject(conn_, BlueZRadio::advertisementPath);
  const auto* interface = BlueZ::advertisementInterface;
  std::vector<std::string> services;
  bool hid = false;
  for (const auto& uuid : data.serviceUUIDs) {
    services.push_back(BlueZ::uuidText(uuid));
    hid = hid || uuid == BluetoothUUID::fromShort(0x1812);
  }
  advertisement_->registerProperty("Type").onInterface(interface).withGetter([] { return std::string("peripheral"); });
  advertisement_->registerProperty("LocalName").onInterface(interface).withGetter([name = data.localName] { return name; });
  advertisement_->registerProperty("ServiceUUIDs").onInterface(interface).withGetter([services] { return services; });
  // LE General Discoverable whatever the adapter's own Discoverable (off unless the desktop's
  // settings are open): a phone lists only discoverable peripherals among new devices.
  advertisement_->registerProperty("Discoverable").onInterface(interface).withGetter([] { return true; });
  if (hid) {
    advertisement_->registerProperty("Appearance").onInterface(interface).withGetter([] { return BlueZ::hidAppearance; });
  }
  const std::weak_ptr<BlueZLink> weak = weak_from_this();
  advertisement_->registerMethod("Release").onInterface(interface).implementedAs([weak] {
    if (const auto self = weak.lock()) self->setAdvertising(false);
  });
  advertisement_->finishRegistration();
  adapter_->callMethodAsync("RegisterAdvertisement")
      .onInterface(BlueZ::advertisingManagerInterface)
      .withArguments(sdbus::ObjectPath(BlueZRadio::advertisementPath), Variants{})
      .uponReplyInvoke([weak](const sdbus::Error* error) {
        const auto self = weak.lock();
        if (!self) return;
        std::optional<BluetoothError> failure;
        if (error && error->getName() == "org.bluez.Error.AlreadyExists") {
          failure = BluetoothError{BluetoothError::advertisingAlreadyOn, error->getMessage()};
        } else if (error) {
          failure = BluetoothError{1, error->getMessage()};
          self->setAdvertising(false);
        }
        self->toDelegate([failure](PeripheralManagerDelegate& d, PeripheralManager& m) { d.didStartAdvertising(m, failure); });
      });
}

void BlueZLink::stopAdvertising() { dropAdvertisement(); }

void BlueZLink::dropAdvertisement() {
  setAdvertising(false);
  if (!advertisement_) return;
  if (adapter_) {
    adapter_->callMethod("UnregisterAdvertisement")
        .onInterface(BlueZ::advertisingManagerInterface)
        .withArguments(sdbus::ObjectPath(BlueZRadio::advertisementPath))
        .dontExpectReply();
  }
  advertisement_.reset();
}

void BlueZLink::shutdown() {
  dropAdvertisement();
  removeAllServices();
  if (agentManager_ && agentRegistered_) {
    agentManager_->callMethod("UnregisterAgent")
        .onInterface(BlueZ::agentManagerInterface)
        .withArguments(sdbus::ObjectPath(BlueZRadio::agentPath))
        .dontExpectReply();
  }
  agent_.reset();
  application_.reset();
  propertiesMatch_.reset();
  objectsMatch_.reset();
  ownerMatch_.reset();
}

// The peripheral role, on the delegate's queue.
class BlueZRadio::Manager final : public PeripheralManager, public std::enable_shared_from_this<Manager> {
 public:
  Manager(std::shared_ptr<BlueZRadio> radio, std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue)
      : radio_(std::move(radio)), state_(std::make_shared<LinkState>()) {
    state_->queue = &queue;
    link_ = std::make_shared<BlueZLink>(*radio_->bus_, state_, [shared = radio_->shared_](std::optional<std::string> alias) {
      std::lock_guard lock(shared->mutex);
      shared->alias = std::move(alias);
    });
    link_->delegate = std::move(delegate);
  }

  ~Manager() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->queue = nullptr;
    }
    radio_->bus_->call([link = std::move(link_)]() mutable {
      link->shutdown();
      link.reset();
    });
  }

  void start() {
    link_->owner = weak_from_this();
    onBus([](BlueZLink& link) { link.start(); });
  }

  ManagerState state() const override {
    std::lock_guard lock(state_->mutex);
    return state_->state;
  }
  void removeAllServices() override {
    onBus([](BlueZLink& link) { link.removeAllServices(); });
  }
  void addService(ServiceRef service) override {
    onBus([service](BlueZLink& link) { link.addService(service); });
  }
  void startAdvertising(AdvertisementData data) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->advertising = true;
    }
    onBus([data](BlueZLink& link) { link.startAdvertising(data); });
  }
  void stopAdvertising() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->advertising = false;
    }
    onBus([](BlueZLink& link) { link.stopAdvertising(); });
  }
  bool isAdvertising() const override {
    std::lock_guard lock(state_->mutex);
    return state_->advertising;
  }

  // Written here, on the caller's thread, so that a full socket is an immediate refusal.
  bool updateValue(const Bytes& value, const CharacteristicRef& characteristic, const std::vector<CentralRef>&) override {
    std::lock_guard lock(state_->mutex);
    const auto socket = state_->sockets.find(characteristic.get());
    // Nobody has enabled notifications at the stack: nothing to send.
    if (socket == state_->sockets.end()) return true;
    if (::send(socket->second, value.data(), value.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return true;  // hung up: the hang-up unsubscribes
    onBus([raw = characteristic.get()](BlueZLink& link) { link.watchWritable(raw); });
    return false;
  }

  void respond(const ATTRequest& request, ATTResult result) override {
    onBus([transaction = request.transaction, value = request.value, result](BlueZLink& link) {
      link.answer(transaction, value, result);
    });
  }

  DeliveryModel deliveryModel() const override { return DeliveryModel::perLink; }

  std::vector<UUID> bondedCentrals() const override {
    std::lock_guard lock(state_->mutex);
    std::vector<UUID> identifiers;
    for (const auto& [identifier, path] : state_->bonds) identifiers.push_back(identifier);
    return identifiers;
  }

  // Resolved on the bus thread, which knows every device, bonded or not as far as it knows.
  void removeBond(const UUID& identifier) override {
    onBus([identifier](BlueZLink& link) { link.removeBond(identifier); });
  }

 private:
  void onBus(std::function<void(BlueZLink&)> work) {
    radio_->bus_->post([weak = std::weak_ptr<BlueZLink>(link_), work = std::move(work)] {
      if (const auto link = weak.lock()) work(*link);
    });
  }

  std::shared_ptr<BlueZRadio> radio_;
  std::shared_ptr<LinkState> state_;
  std::shared_ptr<BlueZLink> link_;
};

BlueZRadio::BlueZRadio(std::shared_ptr<DBusThread> bus) : bus_(std::move(bus)), shared_(std::make_shared<Shared>()) {}

BlueZRadio::~BlueZRadio() = default;

std::shared_ptr<BlueZRadio> BlueZRadio::connect(const std::string& busAddress) {
  try {
    auto connection = busAddress.empty() ? sdbus::createSystemBusConnection()
                                         : sdbus::createSessionBusConnectionWithAddress(busAddress);
    auto bus = std::make_shared<DBusThread>(std::move(connection), "vtl.bluez");
    return std::shared_ptr<BlueZRadio>(new BlueZRadio(std::move(bus)));
  } catch (const sdbus::Error& error) {
    Log::bluetooth().notice("No D-Bus for BlueZ: {}", error.getMessage());
    return nullptr;
  }
}

bool BlueZRadio::hasAdapter(std::chrono::milliseconds timeout) {
  bool found = false;
  bus_->call([&] {
    try {
      auto proxy = sdbus::createProxy(bus_->connection(), BlueZ::service, "/");
      ManagedObjects objects;
      proxy->callMethod("GetManagedObjects")
          .onInterface(BlueZ::objectManagerInterface)
          .withTimeout(timeout)
          .storeResultsTo(objects);
      for (const auto& [path, interfaces] : objects) {
        found = found || (interfaces.contains(BlueZ::adapterInterface) && interfaces.contains(BlueZ::gattManagerInterface) &&
                          interfaces.contains(BlueZ::advertisingManagerInterface));
      }
    } catch (const sdbus::Error& error) {
      Log::bluetooth().notice("BlueZ not reachable: {}", error.getMessage());
    }
  });
  return found;
}

PeripheralManagerFactory BlueZRadio::managerFactory() {
  return [self = shared_from_this()](std::weak_ptr<PeripheralManagerDelegate> delegate, Executor& queue,
                                     PeripheralManagerOptions) -> std::shared_ptr<PeripheralManager> {
    auto manager = std::make_shared<Manager>(self, std::move(delegate), queue);
    manager->start();
    return manager;
  };
}

std::optional<std::string> BlueZRadio::alias() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->alias;
}

}  // namespace vantel
