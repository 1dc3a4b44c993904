// The BLE HID peripheral on the BlueZ backend, against a stand-in bluetoothd on a private
// bus: the published object tree, advertising, the pairing agent's rules, the removal of
// bonds outside the trust store, notifications through the acquired socket with a full
// socket, and a power cycle. Real threads: the peripheral's queue, the backend's bus thread
// and the fake's; every wait is on a condition with a deadline.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iomanip>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "bluetooth/ble_hid_peripheral.hpp"
#include "bluetooth/bluez/bluez_names.hpp"
#include "bluetooth/bluez/bluez_radio.hpp"
#include "core/hid/hid_report_map.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/thread_queue.hpp"
#include "core/settings/in_memory_defaults.hpp"
#include "tests/fixtures/bluez/fake_bluez.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/bluez/private_dbus.hpp"

namespace vantel {
namespace {

constexpr const char* phone1 = "AA:BB:CC:DD:EE:01";
constexpr const char* phone2 = "AA:BB:CC:DD:EE:02";
constexpr const char* phone3 = "AA:BB:CC:DD:EE:03";
constexpr const char* phone4 = "AA:BB:CC:DD:EE:04";
constexpr const char* identity = "F0:99:B6:12:34:56";
constexpr const char* headset = "00:1B:66:0A:11:01";
constexpr const char* mouse = "00:1F:20:0B:22:02";
constexpr const char* keyboardInput = "/org/vantel/hid/service0/char4";

std::string identifier(const char* address) {
  return BlueZ::centralIdentifier(*BlueZ::parseAddress(FakeBlueZ::adapterAddress), *BlueZ::parseAddress(address))
      .uuidString();
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(bytes[i]);
  }
  return out.str();
}

// One datagram from a notification socket, waiting at most a few seconds.
std::optional<std::vector<std::uint8_t>> receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, TestTime::scaledMilliseconds(5000)) != 1) return std::nullopt;
  std::vector<std::uint8_t> buffer(512);
  const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
  if (got < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

struct Harness {
  explicit Harness(std::vector<std::string> store, FakeBlueZ::Options options = {}, bool withFake = true) {
    if (withFake) fake = std::make_unique<FakeBlueZ>(dbus.address(), options);
    radio = BlueZRadio::connect(dbus.address());
    if (!store.empty()) defaults.set(BLEHIDPeripheral::trustedKey, std::move(store));
  }

  ~Harness() {
    peripheral.reset();
    queue.flush();
    main.flush();
  }

  void start() {
    peripheral = BLEHIDPeripheral::create(
        "Vantel", defaults, BLEHIDPeripheral::Platform{radio->managerFactory(), queue, main, SystemWallClock::shared()});
    main.post([this] {
      peripheral->setOnStatus([this](const BLEHIDStatus& s) {
        std::lock_guard lock(mutex);
        last = s;
      });
    });
    main.flush();
    peripheral->start();
  }

  BLEHIDStatus status() const {
    std::lock_guard lock(mutex);
    return last;
  }
  bool ready() const { return status().state == BLEHIDStatus::State::ready(); }
  std::vector<std::string> store() const {
    return defaults.stringList(BLEHIDPeripheral::trustedKey).value_or(std::vector<std::string>{});
  }

  // The tree bluetoothd read, one line per object, with what a read of each attribute gives.
  std::vector<std::string> describeApplication() {
    std::vector<std::string> lines;
    const auto tree = fake->application();
    if (!tree) return lines;
    const std::string prefix = BlueZRadio::applicationPath;
    for (const auto& [path, interfaces] : *tree) {
      std::string line = std::string(path).substr(prefix.size() + 1);
      for (const auto& [interface, properties] : interfaces) {
        if (interface.starts_with("org.freedesktop.DBus.")) continue;  // every object has them
        line += " " + interface.substr(interface.find('.', 4) + 1);
        for (const auto& [name, value] : properties) {
          line += " " + name + "=";
          if (value.containsValueOfType<std::string>()) line += value.get<std::string>();
          if (value.containsValueOfType<bool>()) line += value.get<bool>() ? "true" : "false";
          if (value.containsValueOfType<sdbus::ObjectPath>()) line += std::string(value.get<sdbus::ObjectPath>()).substr(prefix.size() + 1);
          if (value.containsValueOfType<std::vector<std::string>>()) {
            for (const auto& flag : value.get<std::vector<std::string>>()) line += flag + ",";
          }
        }
        if (interface != BlueZ::gattServiceInterface) {
          const auto [error, bytes] = fake->readValue(path, FakeBlueZ::devicePath(phone1), 0);
          line += " read " + (error.empty() ? hex(bytes) : error);
        }
      }
      lines.push_back(line);
    }
    return lines;
  }

  LogCapture logs;
  PrivateDBus dbus;
  std::unique_ptr<FakeBlueZ> fake;
  std::shared_ptr<BlueZRadio> radio;
  InMemoryDefaults defaults;
  mutable std::mutex mutex;
  BLEHIDStatus last;
  ThreadQueue main{"test.main"};
  ThreadQueue queue{"test.bluetooth"};
  std::shared_ptr<BLEHIDPeripheral> peripheral;
};

std::vector<std::string> expectedApplication() {
  const auto report = [](const std::string& n, const std::string& flags, const std::string& value, const std::string& ref) {
    return std::vector<std::string>{
        "service0/char" + n + " GattCharacteristic1 Flags=" + flags +
            " NotifyAcquired=false Service=service0 UUID=00002a4d-0000-1000-8000-00805f9b34fb read " + value,
        "service0/char" + n + "/desc0 GattDescriptor1 Characteristic=service0/char" + n +
            " Flags=read, UUID=00002908-0000-1000-8000-00805f9b34fb read " + ref};
  };
  std::vector<std::string> lines{
      "service0 GattService1 Primary=true UUID=00001812-0000-1000-8000-00805f9b34fb",
      "service0/char0 GattCharacteristic1 Flags=read, Service=service0 UUID=00002a4a-0000-1000-8000-00805f9b34fb read 11 01 00 03",
      "service0/char1 GattCharacteristic1 Flags=read,encrypt-read, Service=service0 UUID=00002a4b-0000-1000-8000-00805f9b34fb read " +
          hex(HIDReportMap::descriptor()),
      // No value of its own: the peripheral answers reads of other UUIDs with "not found".
      "service0/char2 GattCharacteristic1 Flags=write-without-response,encrypt-write, Service=service0 "
      "UUID=00002a4c-0000-1000-8000-00805f9b34fb read org.bluez.Error.NotSupported",
      "service0/char3 GattCharacteristic1 Flags=read,write-without-response,encrypt-read,encrypt-write, Service=service0 "
      "UUID=00002a4e-0000-1000-8000-00805f9b34fb read 01",
  };
  const std::string input = "read,notify,encrypt-read,encrypt-notify,";
  for (const auto& line : report("4", input, "00 00 00 00 00 00 00 00", "01 01")) lines.push_back(line);
  for (const auto& line : report("5", input, "00 00 00 00 00", "02 01")) lines.push_back(line);
  for (const auto& line : report("6", input, "00 00 00 00 00", "03 01")) lines.push_back(line);
  for (const auto& line : report("7", input, "00 00", "04 01")) lines.push_back(line);
  lines.push_back("service0/char8 GattCharacteristic1 Flags=read,write-without-response,write,encrypt-read,encrypt-write, "
                  "Service=service0 UUID=00002a4d-0000-1000-8000-00805f9b34fb read 00");
  lines.push_back("service0/char8/desc0 GattDescriptor1 Characteristic=service0/char8 Flags=read, "
                  "UUID=00002908-0000-1000-8000-00805f9b34fb read 01 02");
  lines.push_back("service1 GattService1 Primary=true UUID=0000180a-0000-1000-8000-00805f9b34fb");
  lines.push_back("service1/char0 GattCharacteristic1 Flags=read, Service=service1 UUID=00002a29-0000-1000-8000-00805f9b34fb "
                  "read 50 61 6c 6c 69 6d 6f 72");
  lines.push_back("service1/char1 GattCharacteristic1 Flags=read, Service=service1 UUID=00002a50-0000-1000-8000-00805f9b34fb "
                  "read 02 ff ff 01 00 01 00");
  lines.push_back("service2 GattService1 Primary=true UUID=0000180f-0000-1000-8000-00805f9b34fb");
  lines.push_back("service2/char0 GattCharacteristic1 Flags=read, Service=service2 UUID=00002a19-0000-1000-8000-00805f9b34fb read 64");
  return lines;
}

TEST(BlueZPeripheral, PublishesTheDatabaseAsOneApplicationAndAdvertisesTheHIDService) {
  Harness h({identifier(phone1)});
  ASSERT_TRUE(h.radio && h.radio->hasAdapter());
  h.fake->addDevice(phone1, true);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->advertisement(); }));

  // Generic Attribute is bluetoothd's own; the three others, in order, registered one by one.
  EXPECT_EQ(h.fake->registrations(), 3);
  const auto lines = h.describeApplication();
  const auto expected = expectedApplication();
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);

  const auto ad = *h.fake->advertisement();
  EXPECT_EQ(ad.at("Type").get<std::string>(), "peripheral");
  EXPECT_EQ(ad.at("LocalName").get<std::string>(), "Vantel");
  EXPECT_EQ(ad.at("ServiceUUIDs").get<std::vector<std::string>>(),
            std::vector<std::string>{"00001812-0000-1000-8000-00805f9b34fb"});
  EXPECT_EQ(ad.at("Appearance").get<std::uint16_t>(), 0x03C0);
  ASSERT_TRUE(ad.contains("Discoverable") && ad.at("Discoverable").containsValueOfType<bool>());
  EXPECT_TRUE(ad.at("Discoverable").get<bool>());
  EXPECT_TRUE(h.status().advertising);

  EXPECT_EQ(h.fake->agentCapability(), "DisplayYesNo");
  EXPECT_TRUE(h.fake->hasDefaultAgent());
  EXPECT_EQ(h.radio->alias(), "Atelier");
  EXPECT_TRUE(h.fake->removedDevices().empty());
}

TEST(BlueZPeripheral, ReadsAndWritesCarryTheOffsetAndTheDevice) {
  Harness h({identifier(phone1)});
  h.fake->addDevice(phone1, true);
  LogCapture log;
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready(); }));
  const auto device = FakeBlueZ::devicePath(phone1);
  struct Case {
    std::string path;
    std::uint16_t offset;
    FakeBlueZ::Result expected;
  };
  const std::vector<Case> cases{
      {"/org/vantel/hid/service0/char3", 1, {"", {}}},  // Protocol Mode, at its end
      {"/org/vantel/hid/service0/char3", 2, {"org.bluez.Error.InvalidOffset", {}}},
      {"/org/vantel/hid/service0/char5", 3, {"", {0, 0}}},  // mouse input, 5 bytes
      {"/org/vantel/hid/service0/char0", 2, {"", {0x00, 0x03}}},  // fixed HID Information
      {"/org/vantel/hid/service0/char0", 5, {"org.bluez.Error.InvalidOffset", {}}},
      {"/org/vantel/hid/service0/char7/desc0", 1, {"", {0x01}}},  // consumer's Report Reference
  };
  for (const auto& c : cases) EXPECT_EQ(h.fake->readValue(c.path, device, c.offset), c.expected) << c.path << " @" << c.offset;
  EXPECT_TRUE(log.contains("Read 2A4E by AABBCCDD"));

  EXPECT_EQ(h.fake->writeValue("/org/vantel/hid/service0/char2", device, {0x00}).first, "");
  EXPECT_TRUE(log.contains("Write 2A4C by AABBCCDD"));
  EXPECT_EQ(h.fake->writeValue("/org/vantel/hid/service0/char0", device, {0x00}).first, "org.bluez.Error.NotPermitted");
}

TEST(BlueZPeripheral, TheAgentBondsOnePhoneAndOnlyWhileTheWindowIsOpen) {
  Harness h({});
  h.fake->addDevice(phone1, false);
  h.fake->addDevice(phone2, false);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->hasDefaultAgent(); }));

  EXPECT_FALSE(h.fake->pair(phone1));
  EXPECT_FALSE(h.fake->isPaired(phone1));
  EXPECT_TRUE(h.store().empty());

  h.peripheral->beginPairing();
  ASSERT_TRUE(eventually([&] { return h.status().pairing; }));
  // Trusted once bonded, under the identity address it revealed, which later runs will see.
  EXPECT_TRUE(h.fake->pair(phone1, identity));
  ASSERT_TRUE(eventually([&] { return h.store() == std::vector<std::string>{identifier(identity)}; }));
  // The first bond closes the window: a second phone in the same window is refused.
  EXPECT_FALSE(h.fake->pair(phone2));
  EXPECT_FALSE(h.fake->isPaired(phone2));
  ASSERT_TRUE(eventually([&] { return h.status().pairedEvents == 1 && !h.status().pairing; }));
  EXPECT_EQ(h.status().trustedCount, 1);
  EXPECT_TRUE(h.fake->removedDevices().empty());
}

// The agent's other calls, as BlueZ's agent documents them: a PIN to display gets the
// empty reply while pairing may go on; a request that bluetoothd cancels, or that was in
// progress when it released the agent, is answered no more; a released agent is not
// unregistered.
TEST(BlueZPeripheral, TheAgentAnswersDisplayCancelAndRelease) {
  Harness h({});
  h.fake->addDevice(phone1, false);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->hasDefaultAgent(); }));

  EXPECT_EQ(h.fake->displayPinCode(phone1, "0000"), "org.bluez.Error.Rejected");
  h.peripheral->beginPairing();
  ASSERT_TRUE(eventually([&] { return h.status().pairing; }));
  EXPECT_EQ(h.fake->displayPinCode(phone1, "0000"), "");

  // An answered request is seen by the fake: the observation below can see a reply.
  h.fake->requestConfirmationInBackground(phone1);
  ASSERT_TRUE(eventually([&] { return h.fake->agentReplies() == std::vector<std::string>{""}; }));

  for (const std::string ending : {"Cancel", "Release"}) {
    // The delegate's queue is held, so that the request waits for its answer.
    std::promise<void> gate;
    h.queue.post([held = gate.get_future().share()] { held.wait(); });
    h.fake->requestConfirmationInBackground(phone1);
    if (ending == "Cancel") {
      h.fake->cancelAgentRequest();
    } else {
      h.fake->releaseAgent();
    }
    gate.set_value();
    h.queue.flush();
    // Any answer leaves our bus thread before this call's request, and the fake reads
    // both in that order.
    ASSERT_TRUE(h.radio->hasAdapter());
    EXPECT_EQ(h.fake->agentReplies(), std::vector<std::string>{""}) << ending;
  }

  h.peripheral.reset();
  h.queue.flush();
  ASSERT_TRUE(h.radio->hasAdapter());
  EXPECT_EQ(h.fake->agentUnregistrations(), 0);
}

// AcquireNotify answers with the link's MTU, which bluetoothd sizes its reads by, and the
// central's report length follows from it.
TEST(BlueZPeripheral, AcquireNotifyAnswersTheLinksMTU) {
  Harness h({identifier(phone1)});
  h.fake->addDevice(phone1, true);
  LogCapture log;
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready(); }));
  struct Case {
    std::optional<std::uint16_t> mtu;  // none: the option is left out
    std::uint16_t answered;
    const char* logged;
  };
  const std::vector<Case> cases{
      {std::nullopt, 23, "Central AABBCCDD subscribed to report 1, mtu 20"},
      {185, 185, "Central AABBCCDD subscribed to report 1, mtu 182"},
      {517, 517, "Central AABBCCDD subscribed to report 1, mtu 514"},
      {23, 23, "Central AABBCCDD subscribed to report 1, mtu 20"},
  };
  for (const auto& c : cases) {
    std::uint16_t answered = 0;
    const int fd = h.fake->acquireNotify(keyboardInput, FakeBlueZ::devicePath(phone1), c.mtu, &answered);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(answered, c.answered) << c.logged;
    EXPECT_TRUE(eventually([&] { return log.contains(c.logged); })) << c.logged;
    ::close(fd);
  }
}

// Only bonds that are Vantel's may go: phones our agent paired, or centrals that used our
// service. A headset bonded before start, a phone bonded for something else and a mouse
// the desktop's agent pairs while we run are the user's, and stay. Each removal below is
// ordered after the events that came before it, so the exact list proves what was spared.
TEST(BlueZPeripheral, OnlyBondsMadeOrUsedThroughVantelAreRemoved) {
  Harness h({identifier(phone1), identifier(phone4)});
  h.fake->addDevice(phone1, true);
  h.fake->addDevice(phone4, true);  // trusted, does not connect in this run
  h.fake->addDevice(headset, true);
  h.fake->addDevice(phone2, true);  // bonded before start, never uses our service
  h.fake->addDevice(phone3, true);  // bonded before start, then reads our service
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready(); }));

  // Paired by the desktop's own agent while we run.
  h.fake->addDevice(mouse, false);
  h.fake->setPaired(mouse, true);

  // An untrusted bonded phone reading the report map is asked about, and refused.
  EXPECT_EQ(h.fake->readValue("/org/vantel/hid/service0/char1", FakeBlueZ::devicePath(phone3), 0).first, "");
  ASSERT_TRUE(eventually([&] { return !h.fake->removedDevices().empty(); }));
  EXPECT_EQ(h.fake->removedDevices(), std::vector<std::string>{phone3});

  // An untrusted central that subscribes gets no report and loses its bond.
  const int untrusted = h.fake->acquireNotify(keyboardInput, FakeBlueZ::devicePath(phone2), 185);
  ASSERT_GE(untrusted, 0);
  ASSERT_TRUE(eventually([&] { return h.fake->removedDevices().size() == 2; }));
  EXPECT_EQ(h.fake->removedDevices()[1], phone2);
  h.peripheral->send(HIDReport(HIDReportID::keyboard, {0x02, 0, 0x04, 0, 0, 0, 0, 0}));
  h.queue.flush();
  // The trusted phone's subscription replaces the socket: the untrusted one ends, and
  // anything written to it before would come first.
  const int trusted = h.fake->acquireNotify(keyboardInput, FakeBlueZ::devicePath(phone1), 185);
  ASSERT_GE(trusted, 0);
  EXPECT_EQ(receive(trusted), std::vector<std::uint8_t>(8, 0));  // the grant
  EXPECT_EQ(receive(untrusted), std::vector<std::uint8_t>{});  // end of stream, no report
  ::close(untrusted);
  ::close(trusted);

  // Forgetting unpairs both trusted phones, the one that has not connected in this run too.
  h.peripheral->forgetAll();
  ASSERT_TRUE(eventually([&] { return h.fake->removedDevices().size() == 4; }));
  const auto removed = h.fake->removedDevices();
  EXPECT_EQ(std::set<std::string>(removed.begin() + 2, removed.end()), (std::set<std::string>{phone1, phone4}));
  EXPECT_TRUE(h.store().empty());
  EXPECT_TRUE(h.fake->isPaired(headset));
  EXPECT_TRUE(h.fake->isPaired(mouse));
}

TEST(BlueZPeripheral, ReportsReachTheAcquiredSocketInOrderAndWaitOutAFullSocket) {
  Harness h({identifier(phone1)});
  h.fake->addDevice(phone1, true);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready(); }));
  const int fd = h.fake->acquireNotify(keyboardInput, FakeBlueZ::devicePath(phone1), 185);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(eventually([&] { return h.status().connected == 1; }));
  EXPECT_EQ(receive(fd), std::vector<std::uint8_t>(8, 0));  // the grant

  h.peripheral->send(HIDReport(HIDReportID::keyboard, {0x02, 0, 0x04, 0, 0, 0, 0, 0}));
  EXPECT_EQ(receive(fd), (std::vector<std::uint8_t>{0x02, 0, 0x04, 0, 0, 0, 0, 0}));

  // How many reports a socket of this kind holds; send that many and 100 more, which the
  // outbox (256) must hold until the socket drains.
  int probe[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, probe), 0);
  int capacity = 0;
  const std::uint8_t eight[8] = {};
  while (::send(probe[0], eight, sizeof eight, MSG_NOSIGNAL) > 0) ++capacity;
  ::close(probe[0]);
  ::close(probe[1]);
  ASSERT_GT(capacity, 0);
  ASSERT_LT(capacity, 2000);

  const int count = capacity + 100;
  for (int i = 0; i < count; ++i) {
    h.peripheral->send(HIDReport(HIDReportID::keyboard, {0, 0, static_cast<std::uint8_t>(i & 0xFF),
                                                         static_cast<std::uint8_t>(0x80 | (i >> 8)), 0, 0, 0, 0}));
  }
  h.queue.flush();
  for (int i = 0; i < count; ++i) {
    const auto got = receive(fd);
    ASSERT_TRUE(got) << "report " << i << " of " << count << " never came";
    const std::vector<std::uint8_t> expected{0, 0, static_cast<std::uint8_t>(i & 0xFF),
                                             static_cast<std::uint8_t>(0x80 | (i >> 8)), 0, 0, 0, 0};
    ASSERT_EQ(*got, expected) << "report " << i;
  }
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 50), 0);  // nothing more

  // Hanging up ends the subscription.
  ::close(fd);
  EXPECT_TRUE(eventually([&] { return h.status().connected == 0; }));
}

TEST(BlueZPeripheral, PoweringTheAdapterOffAndOnRebuildsTheDatabase) {
  Harness h({identifier(phone1)});
  h.fake->addDevice(phone1, true);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->advertisement(); }));
  const auto before = h.describeApplication();
  const int registrations = h.fake->registrations();

  h.fake->setPowered(false);
  ASSERT_TRUE(eventually([&] { return h.status().state == BLEHIDStatus::State::poweredOff(); }));
  EXPECT_FALSE(h.fake->advertisement());

  h.fake->setPowered(true);
  ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->advertisement() && h.fake->registrations() == 2 * registrations; }));
  EXPECT_EQ(h.describeApplication(), before);
  EXPECT_TRUE(h.status().advertising);
}

// bluetoothd going and coming: a clean restart (it releases what we registered and
// removes the adapter), a crash (its name just goes), a daemon started after Vantel, and
// the adapter unplugged and plugged in again while the daemon stays. Meanwhile the status
// is not ready; once it is back, the database, the advertisement and the agent are
// registered with it again, and a trusted phone gets reports through it.
TEST(BlueZPeripheral, EverythingIsRegisteredAgainWithANewBluetoothd) {
  enum class Gone { cleanly, crashed, notYetStarted, adapterUnplugged };
  for (const auto gone : {Gone::cleanly, Gone::crashed, Gone::notYetStarted, Gone::adapterUnplugged}) {
    const auto name = gone == Gone::cleanly         ? "clean restart"
                      : gone == Gone::crashed       ? "crash"
                      : gone == Gone::notYetStarted ? "late daemon"
                                                    : "adapter unplugged";
    Harness h({identifier(phone1)}, {}, gone != Gone::notYetStarted);
    ASSERT_TRUE(h.radio) << name;
    if (h.fake) h.fake->addDevice(phone1, true);
    h.start();
    if (gone == Gone::notYetStarted) {
      // No bluetoothd on the bus is no reason to call the computer unable: the radio waits.
      ASSERT_TRUE(eventually([&] { return h.logs.contains("Bluetooth state 1"); })) << name;
      ASSERT_EQ(h.status().state, BLEHIDStatus::State::starting()) << name;
    } else {
      ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->advertisement() && h.fake->hasDefaultAgent(); })) << name;
    }
    if (gone == Gone::adapterUnplugged) {
      const int before = h.fake->registrations();
      h.fake->removeAdapter();
      ASSERT_TRUE(eventually([&] { return h.status().state == BLEHIDStatus::State::unsupported(); })) << name;
      h.fake->restoreAdapter();
      h.fake->addDevice(phone1, true);
      ASSERT_TRUE(eventually([&] { return h.ready() && h.fake->registrations() == before + 3; })) << name;
    } else {
      if (gone == Gone::cleanly) h.fake->stop();
      if (gone != Gone::notYetStarted) {
        h.fake.reset();
        ASSERT_TRUE(eventually([&] { return h.status().state == BLEHIDStatus::State::starting(); })) << name;
      }
      h.fake = std::make_unique<FakeBlueZ>(h.dbus.address());
      h.fake->addDevice(phone1, true);
    }
    ASSERT_TRUE(eventually([&] {
      return h.ready() && h.fake->advertisement() && h.fake->hasDefaultAgent() && h.fake->application();
    })) << name;
    EXPECT_EQ(h.describeApplication(), expectedApplication()) << name;
    EXPECT_EQ(h.fake->agentCapability(), "DisplayYesNo") << name;
    EXPECT_TRUE(h.status().advertising) << name;

    const int fd = h.fake->acquireNotify(keyboardInput, FakeBlueZ::devicePath(phone1), 185);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(receive(fd), std::vector<std::uint8_t>(8, 0)) << name;  // the grant
    h.peripheral->send(HIDReport(HIDReportID::keyboard, {0x02, 0, 0x04, 0, 0, 0, 0, 0}));
    EXPECT_EQ(receive(fd), (std::vector<std::uint8_t>{0x02, 0, 0x04, 0, 0, 0, 0, 0})) << name;
    ::close(fd);
  }
}

TEST(BlueZPeripheral, WithoutAnAdapterTheRadioIsUnsupportedAndWithoutBluetoothdItWaits) {
  struct Case {
    const char* name;
    bool fake;
    BLEHIDStatus::State expected;
  };
  for (const auto& c : {Case{"no org.bluez", false, BLEHIDStatus::State::starting()},
                        Case{"org.bluez without an adapter", true, BLEHIDStatus::State::unsupported()}}) {
    FakeBlueZ::Options options;
    options.adapter = false;
    Harness h({}, options, c.fake);
    ASSERT_TRUE(h.radio) << c.name;
    EXPECT_FALSE(h.radio->hasAdapter(std::chrono::seconds(2))) << c.name;
    h.start();
    // The radio's answer (resetting: waiting for bluetoothd; unsupported), then the status, which
    // reaches the peripheral's observers after the radio has logged it.
    EXPECT_TRUE(eventually([&] { return h.logs.contains(c.fake ? "Bluetooth state 2" : "Bluetooth state 1"); })) << c.name;
    EXPECT_TRUE(eventually([&] { return h.status().state == c.expected; })) << c.name;
    EXPECT_EQ(h.status().state, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantel
