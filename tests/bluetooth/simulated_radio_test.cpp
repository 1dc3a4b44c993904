// The simulated radio on its own, with a recording delegate.

#include "bluetooth/sim/simulated_radio.hpp"

#include <gtest/gtest.h>

#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

// Records each delegate callback as a short string in arrival order, so tests can compare exactly
// which callbacks ran; advertising errors keep their code.
class Recorder final : public PeripheralManagerDelegate {
 public:
  void peripheralManagerDidUpdateState(PeripheralManager& m) override {
    events.push_back("state " + std::to_string(static_cast<int>(m.state())));
  }
  void didAddService(PeripheralManager&, const ServiceRef&, const std::optional<BluetoothError>& e) override {
    events.push_back(e ? "add failed" : "added");
  }
  void didStartAdvertising(PeripheralManager&, const std::optional<BluetoothError>& e) override {
    events.push_back(e ? "advertising error " + std::to_string(e->code) : "advertising");
  }
  void didReceiveReadRequest(PeripheralManager&, const ATTRequestRef&) override { events.push_back("read"); }
  void didSubscribeToCharacteristic(PeripheralManager&, const CentralRef&, const CharacteristicRef&) override {
    events.push_back("subscribe");
  }
  void didUnsubscribeFromCharacteristic(PeripheralManager&, const CentralRef&, const CharacteristicRef&) override {
    events.push_back("unsubscribe");
  }
  void didReceiveWriteRequests(PeripheralManager&, const std::vector<ATTRequestRef>&) override { events.push_back("write"); }
  void isReadyToUpdateSubscribers(PeripheralManager&) override { events.push_back("ready"); }

  std::vector<std::string> events;
};

// Each test starts with a powered-on radio, a manager reporting to Recorder through loop, one
// service holding a notify-only characteristic, and a central already subscribed to it.
struct RadioFixture : testing::Test {
  void SetUp() override {
    radio->setState(ManagerState::poweredOn);
    manager = radio->managerFactory()(recorder, loop, {});
    characteristic = std::make_shared<MutableCharacteristic>(
        MutableCharacteristic{BluetoothUUID::fromShort(0x2A4D), CharacteristicProperty::notify, 0, {}, {}});
    manager->addService(std::make_shared<MutableService>(MutableService{BluetoothUUID::fromShort(0x1812), true, {characteristic}}));
    // Runs the posted add-service work before the central looks the characteristic up.
    loop.runUntilIdle();
    central = radio->connect(*UUID::parse("11111111-2222-3333-4444-555555555555"));
    handle = *central->findCharacteristic(BluetoothUUID::fromShort(0x2A4D));
    central->subscribe(handle);
    loop.runUntilIdle();
    // Cleared last, so each test sees only the callbacks its own steps cause.
    recorder->events.clear();
  }
  // Sends one byte to the subscribed central and returns whether the manager accepted it.
  bool update(std::uint8_t byte) {
    return manager->updateValue({byte}, characteristic, {std::make_shared<const Central>(Central{central->identifier(), 0})});
  }

  ManualLoop loop;
  std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<PeripheralManager> manager;
  CharacteristicRef characteristic;
  std::shared_ptr<SimulatedCentral> central;
  std::uint16_t handle = 0;
};

// With room for two, the third and fourth updates are refused; nothing is delivered and no ready
// arrives until the link is released, then both queued values arrive in order and ready comes once
// despite two refusals.
TEST_F(RadioFixture, FullQueueRefusesAndSignalsReadyOnceWhenRoomReturns) {
  radio->setTransmitCapacity(2);
  radio->holdLink();
  EXPECT_TRUE(update(1));
  EXPECT_TRUE(update(2));
  EXPECT_FALSE(update(3));
  EXPECT_FALSE(update(4));
  loop.runUntilIdle();
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_TRUE(central->received().empty());
  radio->releaseLink();
  loop.runUntilIdle();
  EXPECT_EQ(recorder->events, std::vector<std::string>{"ready"});
  ASSERT_EQ(central->received().size(), 2U);
  EXPECT_EQ(central->received()[1].value, Bytes{2});
}

// Here the rule accepts the first update and refuses the second, which brings exactly one ready;
// after disconnect an update is still accepted but never delivered, and the subscription ends with
// an unsubscribe.
TEST_F(RadioFixture, RefusalRuleAndDisconnection) {
  radio->setRefusal([](std::uint64_t call) { return call % 2 == 1; });
  EXPECT_TRUE(update(1));
  EXPECT_FALSE(update(2));
  loop.runUntilIdle();
  EXPECT_EQ(recorder->events, std::vector<std::string>{"ready"});
  central->disconnect();
  EXPECT_TRUE(update(3));
  loop.runUntilIdle();
  EXPECT_EQ(recorder->events.back(), "unsubscribe");
  EXPECT_EQ(central->received().size(), 1U);
  EXPECT_TRUE(central->discover().empty());
}

// Power-off ends advertising and drops the whole database; the events show the advertising
// callback, then the state change, and a later add fails through its callback.
TEST_F(RadioFixture, PowerOffDropsDatabaseAndAdvertising) {
  manager->startAdvertising({"Vantel", {BluetoothUUID::fromShort(0x1812)}});
  EXPECT_TRUE(manager->isAdvertising());
  radio->setState(ManagerState::poweredOff);
  loop.runUntilIdle();
  EXPECT_FALSE(manager->isAdvertising());
  EXPECT_TRUE(radio->publishedServices().empty());
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"advertising", "state 4"}));
  manager->addService(std::make_shared<MutableService>(MutableService{BluetoothUUID::fromShort(0x180F), true, {}}));
  loop.runUntilIdle();
  EXPECT_EQ(recorder->events.back(), "add failed");
}

// Once the manager is released, radio state changes and unsubscribes must post nothing to its
// loop.
TEST_F(RadioFixture, NothingIsPostedToTheQueueOfAManagerThatIsGone) {
  manager.reset();  // its queue may now go too; the radio and the central stay
  radio->setState(ManagerState::poweredOff);
  central->unsubscribe(handle);
  EXPECT_EQ(loop.pendingCount(), 0U);
}

}  // namespace
}  // namespace vantel
