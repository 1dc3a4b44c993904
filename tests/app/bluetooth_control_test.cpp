#include "app/bluetooth_control.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/host_name.hpp"
#include "bluetooth/sim/simulated_radio.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/settings/in_memory_defaults.hpp"

namespace vantel {
namespace {

using State = BLEHIDStatus::State;

BLEHIDStatus status(State state, std::int64_t connected = 0, std::int64_t untrusted = 0, bool pairing = false,
                    std::int64_t trustedCount = 0) {
  BLEHIDStatus s;
  s.state = std::move(state);
  s.connected = connected;
  s.untrusted = untrusted;
  s.pairing = pairing;
  s.trustedCount = trustedCount;
  return s;
}

TEST(BluetoothControl, ProblemForEachStatus) {
  struct Case {
    BLEHIDStatus status;
    std::optional<ControlState> problem;
  };
  const std::string waiting = "En attente de l'iPhone associé (Bluetooth activé, à portée).";
  const Case cases[] = {
      {status(State::starting(), 1), ControlState::connecting("Démarrage du Bluetooth…")},
      {status(State::unauthorized()),
       ControlState::failed("Bluetooth refusé à ce compte : ajoutez-le au groupe « bluetooth », puis reconnectez-vous.")},
      {status(State::poweredOff(), 0, 0, false, 1),
       ControlState::off("Activez le Bluetooth de l'ordinateur pour contrôler l'iPhone.")},
      {status(State::unsupported()), ControlState::failed("Cet ordinateur ne permet pas d'émuler un clavier Bluetooth LE.")},
      {status(State::serviceStopped(), 0, 0, false, 1),
       ControlState::off("Service Bluetooth arrêté : lancez-le avec « sudo systemctl start bluetooth ».")},
      {status(State::failed("Service Bluetooth refusé : Trop de services")),
       ControlState::failed("Service Bluetooth refusé : Trop de services")},
      {status(State::ready(), 1, 1, true, 1), std::nullopt},
      {status(State::ready(), 0, 1, false, 1),
       ControlState::off("Un iPhone est connecté mais pas encore autorisé : cliquez sur « Associer ».")},
      {status(State::ready(), 0, 1, true),
       ControlState::connecting("Associez l'iPhone : Réglages > Bluetooth > « Bureau de Lou ».")},
      {status(State::ready(), 0, 0, false, 2), ControlState::connecting(waiting)},
      {status(State::ready()), ControlState::off("Vidéo seule. Cliquez sur « Associer » pour contrôler l'iPhone.")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BluetoothControl::problem(c.status, "Bureau de Lou"), c.problem)
        << (c.problem ? c.problem->message() : "none");
  }
  EXPECT_EQ(BluetoothControl::problem(status(State::ready(), 0, 0, true), std::nullopt),
            ControlState::connecting("Associez l'iPhone : Réglages > Bluetooth > « cet ordinateur »."));
}

TEST(HostName, PrettyNameFromMachineInfo) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"PRETTY_HOSTNAME=\"Bureau de Lou\"\n", "Bureau de Lou"},
      {"# comment\nICON_NAME=computer\nPRETTY_HOSTNAME='L''atelier'\n", "Latelier"},
      {"PRETTY_HOSTNAME=\"Le \\\"grand\\\" poste\"", "Le \"grand\" poste"},
      {"PRETTY_HOSTNAME=Portable\\ de\\ Lou\nCHASSIS=laptop\n", "Portable de Lou"},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"CHASSIS=desktop\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(HostName::prettyName(text), name) << text;
  EXPECT_TRUE(HostName::current().has_value());  // this machine has a host name at least
}

class BluetoothControlOnRadio : public testing::Test {
 protected:
  void SetUp() override {
    radio->setState(ManagerState::poweredOn);
    control = BluetoothControl::create(BluetoothControl::Platform{
        radio->managerFactory(), loop, defaults, SystemWallClock::shared(), &loop, [](double) {},
        [] { return std::optional<std::string>("Bureau de Lou"); }});
    subscription = control->status().subscribe(loop, [this](const BLEHIDStatus& s) { seen.push_back(s); });
  }
  // The driver runs on its own thread; its reports land on the loop.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      control->driver().flush();
    }
    loop.runUntilIdle();
  }

  ManualLoop loop;
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  InMemoryDefaults defaults;
  std::shared_ptr<BluetoothControl> control;
  Subscription subscription;
  std::vector<BLEHIDStatus> seen;
};

TEST_F(BluetoothControlOnRadio, StartsConnectingAndFollowsThePeripheral) {
  settle();
  EXPECT_EQ(control->problem(), ControlState::connecting("Démarrage du Bluetooth…"));
  EXPECT_EQ(radio->managersCreated(), 0U);  // not started by construction
  control->peripheral().start();
  settle();
  EXPECT_EQ(control->status().get().state, State::ready());
  EXPECT_EQ(seen.back(), control->status().get());
  control->peripheral().beginPairing();
  settle();
  EXPECT_EQ(control->problem(), ControlState::connecting("Associez l'iPhone : Réglages > Bluetooth > « Bureau de Lou »."));
}

// bluetoothd gone (or never there): the radio waits in `starting`. After a bounded wait the
// control says the service is stopped and how to start it; the service back, all is ready.
TEST_F(BluetoothControlOnRadio, ARadioStartingForeverIsAStoppedServiceUntilItComesBack) {
  const auto stopped = ControlState::off("Service Bluetooth arrêté : lancez-le avec « sudo systemctl start bluetooth ».");
  control->peripheral().start();
  settle();
  ASSERT_EQ(control->status().get().state, State::ready());
  for (int round = 0; round < 2; ++round) {
    radio->setState(ManagerState::resetting);
    settle();
    EXPECT_EQ(control->problem(), ControlState::connecting("Démarrage du Bluetooth…")) << round;
    loop.advance(BluetoothControl::serviceWait - 0.1);
    EXPECT_EQ(control->status().get().state, State::starting()) << round;
    loop.advance(0.2);
    EXPECT_EQ(control->status().get().state, State::serviceStopped()) << round;
    EXPECT_EQ(control->problem(), stopped) << round;
    radio->setState(ManagerState::unknown);  // still nothing: still stopped
    settle();
    EXPECT_EQ(control->problem(), stopped) << round;
    radio->setState(ManagerState::poweredOn);
    settle();
    EXPECT_EQ(control->status().get().state, State::ready()) << round;
  }
  // A restart that comes back within the wait is never called stopped.
  radio->setState(ManagerState::resetting);
  settle();
  loop.advance(1);
  radio->setState(ManagerState::poweredOn);
  settle();
  loop.advance(BluetoothControl::serviceWait);
  EXPECT_EQ(control->status().get().state, State::ready());
  EXPECT_TRUE(std::none_of(seen.end() - 3, seen.end(),
                           [](const BLEHIDStatus& s) { return s.state == State::serviceStopped(); }));
}

TEST_F(BluetoothControlOnRadio, DriverReportsReachThePhoneAndLastPhoneLeavingReleasesKeys) {
  control->peripheral().start();
  control->peripheral().beginPairing();
  settle();
  auto central = radio->connect(*UUID::parse("0A0A0A0A-0000-4000-8000-00000000000A"));
  const auto keyboard = *central->findCharacteristic(BluetoothUUID::fromShort(0x2A4D), Bytes{1, 1});
  central->subscribe(keyboard);
  settle();
  ASSERT_EQ(control->problem(), std::nullopt);
  control->driver().key(0x04, true);
  settle();
  const Bytes keyDown{0, 0, 0x04, 0, 0, 0, 0, 0};
  ASSERT_EQ(central->received().back().value, keyDown);

  central->unsubscribe(keyboard);  // connected falls to 0: the driver lets go of the key
  settle();
  central->subscribe(keyboard);
  settle();
  control->driver().key(0x04, true);  // pressed anew, so reported anew
  settle();
  EXPECT_EQ(central->received().back().value, keyDown);
}

}  // namespace
}  // namespace vantel
