// Random sequences of radio states, subscriptions, pairing windows, forgets, link stalls
// and sends across three phones, checked after every step against a small model of the
// admission rules: no report (nor all-zero report) is ever handed to or reaches a phone
// that is not trusted, reports are never reordered, and the status agrees with the model.
// Run on both delivery models: per central, and per link, where a phone must bond (with the
// peripheral's consent) before it subscribes, bonds outside the trust store are removed, and
// a notification reaches every subscribed link.
// Deterministic: a fixed seed per sequence; a failure names the seed and the step.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "bluetooth/hid_gatt_database.hpp"
#include "tests/fixtures/bluetooth/peripheral_harness.hpp"

namespace vantel {
namespace {

using State = BLEHIDStatus::State;
// The sequences act on phones 1 to 3; phone 9 only surveys the database.
constexpr int phoneCount = 3;
// Every report kind; subscribe, unsubscribe and send steps draw from it at random.
constexpr std::array kinds = HIDReportIDs::allCases;

// Predicts trust, the pairing window, advertising and subscriptions from the same actions the
// sequence applies to the peripheral. It also builds the status the peripheral must report after
// each step.
struct Model {
  double now = 0;
  bool radioOn = false;
  // Set when the radio reports ready and cleared when it powers off; advertising is decided only
  // while it is set.
  bool published = false;
  State state = State::starting();
  bool advertising = false;
  std::set<int> trusted;
  // End of the pairing window; pairing counts as open only while now is below it. timerEnd tracks
  // the window timer, which clears the window when time reaches it.
  std::optional<double> windowEnd;
  std::optional<double> timerEnd;
  // Kinds each admitted phone receives, kept apart from pending, which holds kinds from phones
  // that subscribed without trust and wait for a pairing window.
  std::map<int, std::set<HIDReportID>> subscriptions;
  std::map<int, std::set<HIDReportID>> pending;
  std::map<int, std::set<HIDReportID>> gatt;  // what each phone subscribes to on the radio
  // Phones whose link is down; steps aimed at them are skipped until they reconnect.
  std::set<int> disconnected;
  // Phones whose bond the peripheral keeps; only filled per link.
  std::set<int> bonded;
  std::int64_t pairedEvents = 0;

  bool isPairing() const { return windowEnd && now < *windowEnd; }
  bool isTrusted(int phone) const { return trusted.contains(phone); }

  // Advertises while pairing, or while at least one phone is trusted but none holds a
  // subscription. For example, one trusted phone subscribed stops advertising, and an empty trust
  // store never advertises outside pairing.
  void updateAdvertising() {
    if (!published) return;
    bool connectedTrusted = false;
    for (const auto& [phone, set] : subscriptions) connectedTrusted |= isTrusted(phone);
    const bool decision = isPairing() || (!connectedTrusted && !trusted.empty());
    // Starting to advertise with the radio off fails, and the failure clears the flag.
    advertising = decision && radioOn;
  }

  // A trusted phone is admitted at once; an untrusted one only while the window is open. It then
  // becomes trusted, the window and its timer close, and a pairing event is counted, so a second
  // untrusted phone needs a new window.
  bool admit(int phone) {
    if (isTrusted(phone)) return true;
    if (!isPairing()) return false;
    trusted.insert(phone);
    windowEnd.reset();
    timerEnd.reset();
    ++pairedEvents;
    return true;
  }

  // Removes one kind and drops the phone's entry once it is empty, so the map sizes count phones
  // holding at least one kind.
  static void remove(std::map<int, std::set<HIDReportID>>& table, int phone, HIDReportID kind) {
    if (const auto it = table.find(phone); it != table.end()) {
      it->second.erase(kind);
      if (it->second.empty()) table.erase(it);
    }
  }

  void unsubscribe(int phone, HIDReportID kind) {
    remove(pending, phone, kind);
    remove(subscriptions, phone, kind);
    updateAdvertising();
  }

  BLEHIDStatus status() const {
    BLEHIDStatus s;
    s.state = state;
    s.advertising = advertising;
    s.pairing = isPairing();
    for (const auto& [phone, set] : subscriptions) s.connected += isTrusted(phone) ? 1 : 0;
    s.trustedCount = static_cast<std::int64_t>(trusted.size());
    s.pairedEvents = pairedEvents;
    // Counts phones, not kinds, that wait for trust.
    s.untrusted = static_cast<std::int64_t>(pending.size());
    return s;
  }
};

// Flattens a status to one line, so a failure message shows the peripheral and the model side by
// side.
std::string describe(const BLEHIDStatus& s) {
  std::ostringstream out;
  out << "state " << static_cast<int>(s.state.kind()) << " adv " << s.advertising << " pairing " << s.pairing
      << " connected " << s.connected << " trusted " << s.trustedCount << " paired " << s.pairedEvents
      << " untrusted " << s.untrusted;
  return out.str();
}

// Report payloads carry their sequence number and are never all zero, so that a phone's
// values tell grants from reports and show their order.
HIDReport numbered(HIDReportID kind, std::uint32_t n) {
  // For example, n = 300 puts 0x2C in the first byte and 0x81 in the second. The forced high bit
  // keeps every report nonzero, and numberOf masks it off to get 300 back. This needs a length of
  // at least two.
  Bytes payload(HIDReportIDs::length(kind), 0);
  payload[0] = static_cast<std::uint8_t>(n & 0xFF);
  payload[1] = static_cast<std::uint8_t>(0x80 | ((n >> 8) & 0x7F));
  return HIDReport(kind, payload);
}

// Inverse of numbered: the low byte plus seven bits from the second byte.
std::uint32_t numberOf(const Bytes& value) { return value[0] | static_cast<std::uint32_t>(value[1] & 0x7F) << 8; }

bool isAllZero(const Bytes& value) {
  return std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; });
}

// Drives one seeded run. It builds a harness with a random trust store and bonds, applies random
// actions to both the harness and the model, and records the first disagreement.
class Sequence {
 public:
  Sequence(std::uint32_t seed, DeliveryModel delivery)
      : seed_(seed), random_(seed), perLink_(delivery == DeliveryModel::perLink) {
    // Each phone has a one in three chance of starting trusted, in both the store and the model.
    std::vector<std::string> store;
    for (int phone = 1; phone <= phoneCount; ++phone) {
      if (random_() % 3 == 0) {
        store.push_back(phoneIdentifier(phone).uuidString());
        model_.trusted.insert(phone);
      }
    }
    // A quarter of runs add a malformed entry to the stored list, which check filters out.
    if (random_() % 4 == 0) store.push_back("pas un identifiant");
    h_ = std::make_unique<PeripheralHarness>(store);
    h_->radio->setDeliveryModel(delivery);
    for (int phone = 1; phone <= phoneCount; ++phone) {
      phones_.emplace(phone, h_->radio->connect(phoneIdentifier(phone)));
      phones_.at(phone)->onReceive([this, phone](const ReceivedValue& value) { received(phone, value); });
      // Bonds left from earlier runs, trusted or not: the untrusted ones go at start.
      if (perLink_ && random_() % 2 == 0) {
        h_->radio->addBond(phoneIdentifier(phone));
        // A trusted phone's bond is kept. An untrusted one is removed at start along with its
        // link, so the model marks that phone disconnected.
        if (model_.isTrusted(phone)) {
          model_.bonded.insert(phone);
        } else {
          model_.disconnected.insert(phone);
        }
      }
    }
    // Never disconnected and never subscribed: it only reads the database's layout.
    surveyor_ = h_->radio->connect(phoneIdentifier(9));
    // Every update call is checked as it is handed over, before any value reaches a phone.
    h_->radio->setUpdateObserver([this](const UpdateCall& call) { handedOver(call); });
    h_->peripheral->start();
    h_->run();
  }

  // Returns false after the first failure.
  bool step(int index) {
    step_ = index;
    // The phone and kind are drawn on every step even when the action ignores them. Weights out of
    // 100: radio 8, subscribe 22, unsubscribe 8, link toggle 4, begin pairing 6, cancel 2, forget
    // 3, advance 7, link change 6, control point 3, send 31.
    const auto action = random_() % 100;
    const int phone = 1 + static_cast<int>(random_() % phoneCount);
    const auto kind = kinds[random_() % kinds.size()];
    if (action < 8) {
      // Six times in ten the radio goes to state 5; otherwise to any raw state from 0 to 6, which
      // can also be 5.
      radioState(static_cast<std::int64_t>(random_() % 10 < 6 ? 5 : random_() % 7));
    } else if (action < 30) {
      subscribe(phone, kind);
    } else if (action < 38) {
      unsubscribe(phone, kind);
    } else if (action < 42) {
      connection(phone);
    } else if (action < 48) {
      beginPairing();
    } else if (action < 50) {
      note("cancelPairing");
      h_->peripheral->cancelPairing();
      model_.windowEnd.reset();
      model_.timerEnd.reset();
      model_.updateAdvertising();
    } else if (action < 53) {
      forgetAll();
    } else if (action < 60) {
      // Half the time a short step of 0 to 4 seconds, otherwise one of 100 to 139 seconds.
      advance(random_() % 2 == 0 ? 1.0 * (random_() % 5) : 100.0 + random_() % 40);
    } else if (action < 66) {
      link();
    } else if (action < 69) {
      controlPoint(phone);
    } else {
      send(kind);
    }
    // Every step ends with a run so the harness settles before it is compared with the model.
    h_->run();
    return check();
  }

  const std::string& failure() const { return failure_; }

 private:
  void note(const std::string& action) { lastAction_ = action; }

  // Keeps only the first failure, tagged with the seed, the step and the last action, so the
  // message points at the first divergence.
  void fail(const std::string& what) {
    if (failure_.empty()) {
      failure_ = "seed " + std::to_string(seed_) + " step " + std::to_string(step_) + " (" + lastAction_ + "): " + what;
    }
  }

  // Input handles are looked up once through the surveyor and cached. The cache also lets received
  // values be mapped back to a kind.
  std::uint16_t handle(HIDReportID kind) {
    if (!handles_.contains(kind)) handles_[kind] = Phone(surveyor_).inputHandle(kind);
    return handles_[kind];
  }

  // Values on any other handle, such as Service Changed, map to no kind.
  std::optional<HIDReportID> kindOf(std::uint16_t value) const {
    for (const auto& [kind, h] : handles_) {
      if (h == value) return kind;
    }
    return std::nullopt;
  }

  // Any state change drops every radio-side subscription. Only state 5 counts as on: it publishes,
  // clears admitted and pending subscriptions, and decides advertising again. State 4 unpublishes
  // and clears admitted subscriptions but keeps pending ones. The other states only set the state.
  void radioState(std::int64_t raw) {
    note("radio " + std::to_string(raw));
    h_->radio->setState(static_cast<ManagerState>(raw));
    model_.gatt.clear();
    model_.radioOn = raw == 5;
    switch (raw) {
      case 2: model_.state = State::unsupported(); break;
      case 3: model_.state = State::unauthorized(); break;
      case 4:
        model_.state = State::poweredOff();
        model_.published = false;
        model_.subscriptions.clear();
        break;
      case 5:
        model_.state = State::ready();
        model_.subscriptions.clear();
        model_.pending.clear();
        model_.published = true;
        model_.updateAdvertising();
        break;
      default: model_.state = State::starting(); break;
    }
  }

  // A phone can act only while the radio is on and its link is up.
  bool reachable(int phone) const { return model_.radioOn && !model_.disconnected.contains(phone); }

  void subscribe(int phone, HIDReportID kind) {
    note("subscribe " + std::to_string(phone) + " to " + std::to_string(HIDReportIDs::rawValue(kind)));
    if (!reachable(phone)) return;
    // Per link, an unbonded phone bonds first, and the bond holds only if the peripheral admits
    // it. Otherwise its subscribe must be refused for lack of authentication.
    if (perLink_ && !model_.bonded.contains(phone)) {
      phones_.at(phone)->bond();
      h_->run();
      if (!model_.admit(phone)) {
        if (phones_.at(phone)->subscribe(handle(kind)) != ATTResult::insufficientAuthentication) {
          fail("phone " + std::to_string(phone) + " subscribed without a bond");
        }
        return;
      }
      model_.bonded.insert(phone);
      model_.updateAdvertising();
    }
    phones_.at(phone)->subscribe(handle(kind));
    // A kind already subscribed on the radio changes nothing in the model.
    if (!model_.gatt[phone].insert(kind).second) return;
    // A trusted or newly paired phone is admitted; otherwise the kind waits in pending until a
    // window opens.
    if (model_.admit(phone)) {
      model_.subscriptions[phone].insert(kind);
      model_.updateAdvertising();
    } else {
      model_.pending[phone].insert(kind);
    }
  }

  void unsubscribe(int phone, HIDReportID kind) {
    note("unsubscribe " + std::to_string(phone) + " from " + std::to_string(HIDReportIDs::rawValue(kind)));
    if (!reachable(phone)) return;
    phones_.at(phone)->unsubscribe(handle(kind));
    // A kind not subscribed on the radio leaves the model alone.
    if (model_.gatt[phone].erase(kind) == 0) return;
    model_.unsubscribe(phone, kind);
  }

  // Toggles the link. A down link reconnects with no subscriptions restored; an up one disconnects
  // and drops each of its subscriptions.
  void connection(int phone) {
    if (model_.disconnected.erase(phone) > 0) {
      note("reconnect " + std::to_string(phone));
      phones_.at(phone)->connect();
      return;
    }
    note("disconnect " + std::to_string(phone));
    phones_.at(phone)->disconnect();
    model_.disconnected.insert(phone);
    for (const auto kind : model_.gatt[phone]) model_.unsubscribe(phone, kind);
    model_.gatt.erase(phone);
  }

  // Opening the window admits pending phones in ascending number. Since admit closes the window at
  // the first untrusted phone it trusts, with phones 2 and 3 pending, phone 2 is moved and phone 3
  // stays pending.
  void beginPairing() {
    note("beginPairing");
    h_->peripheral->beginPairing();
    model_.windowEnd = model_.now + PairingPolicy::windowDuration;
    model_.timerEnd = model_.windowEnd;
    for (auto entry = model_.pending.begin(); entry != model_.pending.end();) {
      if (!model_.admit(entry->first)) {
        ++entry;
        continue;
      }
      model_.subscriptions[entry->first].insert(entry->second.begin(), entry->second.end());
      entry = model_.pending.erase(entry);
    }
    model_.updateAdvertising();
  }

  // Clears trust, the window and every admitted or pending subscription in one step.
  void forgetAll() {
    note("forgetAll");
    h_->peripheral->forgetAll();
    model_.trusted.clear();
    model_.windowEnd.reset();
    model_.subscriptions.clear();
    model_.pending.clear();
    model_.updateAdvertising();
    // Every bond is now outside the trust store: removed, and its link dropped.
    for (const auto phone : model_.bonded) {
      model_.disconnected.insert(phone);
      model_.gatt.erase(phone);
    }
    model_.bonded.clear();
  }

  // Time drives the window timer: reaching timerEnd closes the window and advertising is decided
  // again.
  void advance(double seconds) {
    note("advance " + std::to_string(seconds));
    h_->loop.advance(seconds);
    model_.now += seconds;
    if (model_.timerEnd && model_.now >= *model_.timerEnd) {
      model_.timerEnd.reset();
      model_.windowEnd.reset();
      model_.updateAdvertising();
    }
  }

  // Picks one of three link changes. held_ and capacity_ mirror them so send knows when immediate
  // delivery is required; capacity is drawn from 0 to 3.
  void link() {
    switch (random_() % 3) {
      case 0:
        note("hold link");
        h_->radio->holdLink();
        held_ = true;
        break;
      case 1:
        note("release link");
        h_->radio->releaseLink();
        held_ = false;
        break;
      default:
        capacity_ = random_() % 4;
        note("capacity " + std::to_string(capacity_));
        h_->radio->setTransmitCapacity(capacity_);
        break;
    }
  }

  // Subscribes to Service Changed and then writes the control point, so an indication may join the
  // queue ahead of later reports. Both handles are looked up once through the surveyor.
  void controlPoint(int phone) {
    note("control point by " + std::to_string(phone));
    if (!reachable(phone)) return;
    auto& central = *phones_.at(phone);
    if (controlPointHandle_ == 0) {
      controlPointHandle_ = Phone(surveyor_).handle(GattUUID::hidControlPoint);
      serviceChangedHandle_ = Phone(surveyor_).handle(GattUUID::serviceChanged);
    }
    central.subscribe(serviceChangedHandle_);
    central.write({{controlPointHandle_, {0x00}}});
  }

  void send(HIDReportID kind) {
    // Numbers start at 1 and rise by one per send, so the numbers a phone receives must strictly
    // rise.
    const auto n = ++lastNumber_;
    note("send " + std::to_string(n) + " kind " + std::to_string(HIDReportIDs::rawValue(kind)));
    h_->peripheral->send(numbered(kind, n));
    h_->run();
    // A held link or zero room defers delivery, so no immediate arrival is required.
    if (held_ || capacity_ == 0) return;
    // A free link delivers at once to every trusted phone subscribed on both sides.
    for (int phone = 1; phone <= phoneCount; ++phone) {
      const auto subscribed = model_.subscriptions.find(phone);
      const bool wants = model_.isTrusted(phone) && subscribed != model_.subscriptions.end() &&
                         subscribed->second.contains(kind) && model_.gatt[phone].contains(kind);
      if (wants && lastReceived_[phone] != n) fail("phone " + std::to_string(phone) + " missed report " + std::to_string(n));
    }
  }

  // Under the radio's lock, as the peripheral hands a value over.
  void handedOver(const UpdateCall& call) {
    const auto& descriptors = call.characteristic->descriptors;
    // Only report characteristics with a descriptor are checked; the first descriptor's first byte
    // is read as the report ID.
    if (call.characteristic->uuid != GattUUID::report || descriptors.empty()) return;
    const auto kind = *HIDReportIDs::fromRawValue(descriptors.front().value[0]);
    // Each receiving phone must be in both the model's trust set and the persisted trust list.
    const auto stored = h_->defaults.stringList(BLEHIDPeripheral::trustedKey).value_or(std::vector<std::string>{});
    for (const auto& identifier : call.centrals) {
      // The phone number is read from the identifier's last byte.
      const int phone = static_cast<int>(identifier.bytes()[15]);
      const bool inStore = std::find(stored.begin(), stored.end(), identifier.uuidString()) != stored.end();
      if (!model_.isTrusted(phone) || !inStore) fail("report handed to untrusted phone " + std::to_string(phone));
      const auto subscribed = model_.subscriptions.find(phone);
      if (subscribed == model_.subscriptions.end() || !subscribed->second.contains(kind)) {
        fail("report handed to phone " + std::to_string(phone) + " not subscribed to it");
      }
      // Accepted nonzero values are recorded per phone so that, per central, arrivals can be
      // matched against what was actually handed over.
      if (call.accepted && !isAllZero(call.value)) accepted_.insert({phone, numberOf(call.value)});
    }
  }

  void received(int phone, const ReceivedValue& value) {
    const auto kind = kindOf(value.handle);
    if (!kind) return;  // Service Changed
    // Per link nothing checks the list a value was handed for, so check the phone on arrival.
    // (Per central, a value handed over before forgetAll may still arrive; handedOver checks.)
    if (perLink_) {
      const auto stored = h_->defaults.stringList(BLEHIDPeripheral::trustedKey).value_or(std::vector<std::string>{});
      const bool inStore = std::find(stored.begin(), stored.end(), phoneIdentifier(phone).uuidString()) != stored.end();
      if (!model_.isTrusted(phone) || !inStore) fail("phone " + std::to_string(phone) + " outside the trust store got a value");
    }
    if (isAllZero(value.value)) return;  // a grant, checked when handed over
    const auto n = numberOf(value.value);
    // Per link, a report reaches every subscribed link, not only those it was handed for.
    if (!perLink_ && !accepted_.contains({phone, n})) fail("phone " + std::to_string(phone) + " got report it was not sent");
    // Any repeat or step back, for example 7 after 9, means a duplicate or a reordering.
    if (n <= lastReceived_[phone]) fail("phone " + std::to_string(phone) + " got report " + std::to_string(n) + " after " +
                                        std::to_string(lastReceived_[phone]));
    lastReceived_[phone] = n;
  }

  // Compares the status, the trust store and the bonds with the model.
  bool check() {
    const auto expected = model_.status();
    if (!(h_->status() == expected)) fail("status " + describe(h_->status()) + ", model " + describe(expected));
    std::vector<std::string> store;
    // The model's set yields ascending phone numbers, so the stored list, once malformed entries
    // are removed, must hold the same identifiers in that order.
    for (const auto phone : model_.trusted) store.push_back(phoneIdentifier(phone).uuidString());
    // Malformed entries stay until the first save rewrites the list.
    auto stored = h_->trustStore();
    std::erase_if(stored, [](const std::string& text) { return !UUID::parse(text); });
    if (stored != store) fail("trust store differs from the model");
    std::set<UUID> bonds;
    for (const auto phone : model_.bonded) bonds.insert(phoneIdentifier(phone));
    if (h_->radio->bonds() != bonds) fail("bonds differ from the model");
    return failure_.empty();
  }

  std::uint32_t seed_;
  std::mt19937 random_;
  bool perLink_;
  std::unique_ptr<PeripheralHarness> h_;
  // Simulated centrals for phones 1 to 3, keyed by phone number.
  std::map<int, std::shared_ptr<SimulatedCentral>> phones_;
  std::shared_ptr<SimulatedCentral> surveyor_;
  std::map<HIDReportID, std::uint16_t> handles_;
  std::uint16_t controlPointHandle_ = 0;
  std::uint16_t serviceChangedHandle_ = 0;
  Model model_;
  bool held_ = false;
  // Starts nonzero, so sends expect immediate delivery until link() changes the capacity.
  std::size_t capacity_ = 16;
  std::uint32_t lastNumber_ = 0;
  // Last report number each phone received; a missing entry reads as 0, below the first number
  // sent.
  std::map<int, std::uint32_t> lastReceived_;
  // Pairs of phone and report number that were handed over and accepted.
  std::set<std::pair<int, std::uint32_t>> accepted_;
  int step_ = 0;
  std::string lastAction_ = "start";
  std::string failure_;
};

class PeripheralModel : public testing::TestWithParam<DeliveryModel> {};

TEST_P(PeripheralModel, RandomSequencesKeepReportsForTrustedPhonesInOrder) {
  // Quiet: the peripheral logs every event, and this makes tens of thousands of them.
  auto& logger = Log::bluetooth().raw();
  // The previous level is restored once the sequences finish.
  const auto level = logger.level();
  logger.set_level(spdlog::level::off);

  constexpr int sequences = 2000;
  constexpr int steps = 40;
  // Bounded for slow (sanitizer) builds: fewer sequences, never a failure.
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int ran = 0;
  // Seeds are consecutive from a fixed base, so a reported seed reruns the same sequence.
  for (int s = 0; s < sequences && std::chrono::steady_clock::now() < budget; ++s, ++ran) {
    Sequence sequence(0x5EED0000u + static_cast<std::uint32_t>(s), GetParam());
    for (int i = 0; i < steps; ++i) {
      // A sequence stops at its first failing step, and the first failing sequence ends the test.
      if (!sequence.step(i)) break;
    }
    if (!sequence.failure().empty()) {
      ADD_FAILURE() << sequence.failure();
      break;
    }
  }
  logger.set_level(level);
  // At least one sequence must run, even under the time budget.
  EXPECT_GT(ran, 0);
}

// Runs every check under both delivery models, with test names PerCentral and PerLink.
INSTANTIATE_TEST_SUITE_P(DeliveryModels, PeripheralModel,
                         testing::Values(DeliveryModel::perCentral, DeliveryModel::perLink),
                         [](const auto& param) {
                           return std::string(param.param == DeliveryModel::perLink ? "PerLink" : "PerCentral");
                         });

}  // namespace
}  // namespace vantel
