#pragma once
// The virtual iPhone's Bluetooth face: a central on the simulated radio that behaves as an
// iPhone towards a HID peripheral. On connecting it discovers the database, subscribes to
// Service Changed, reads the report map and every Report Reference, then subscribes to the
// input reports the map declares; each notification is decoded into the phone model. A
// Service Changed indication makes it discover and subscribe again. Reconnecting with a cached
// database skips discovery and only writes the HID Control Point, as a bonded iPhone does,
// and relies on that indication when the peripheral's database is new.
//
// Setup steps run on the executor it is given; notifications are decoded on the thread that
// delivers them (the peripheral's queue).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "bluetooth/sim/simulated_radio.hpp"
#include "sim/virtual_phone.hpp"

namespace vantel {

class PhoneCentral : public std::enable_shared_from_this<PhoneCentral> {
 public:
  static std::shared_ptr<PhoneCentral> create(std::shared_ptr<SimulatedRadio> radio, UUID identifier,
                                              std::shared_ptr<VirtualPhone> phone, Executor& executor);
  PhoneCentral(const PhoneCentral&) = delete;
  PhoneCentral& operator=(const PhoneCentral&) = delete;

  const UUID& identifier() const { return identifier_; }

  // Arrives on the radio and sets up the HID service from scratch.
  void connect();
  // Arrives as a bonded iPhone whose GATT cache is from an earlier run.
  void reconnectWithCache();
  // Connects as soon as the peripheral advertises, as an iPhone does with an accessory it
  // knows; looks every `interval` seconds.
  void connectWhenAdvertised(double interval = 0.5);
  void disconnect();
  bool isConnected() const;
  // Holds every transmission on the link until released (the radio's own link).
  void stallLink(bool stalled);

  // True once every input report the map declares is subscribed.
  bool isSubscribed() const;
  // The Report IDs decoded from the report map, and the ones subscribed.
  std::set<std::uint8_t> declaredReportIDs() const;
  std::uint64_t reportsDecoded() const { return decoded_.load(); }
  int discoveries() const;

  // The radio-side central, once it has connected; null before.
  std::shared_ptr<SimulatedCentral> radioCentral() const;

 private:
  PhoneCentral(std::shared_ptr<SimulatedRadio> radio, UUID identifier, std::shared_ptr<VirtualPhone> phone,
               Executor& executor)
      : radio_(std::move(radio)), identifier_(identifier), phone_(std::move(phone)), executor_(executor) {}

  void arrive();
  void setUp();
  void readDone();
  void subscribeInputs();
  void receive(const ReceivedValue& value);

  std::shared_ptr<SimulatedRadio> radio_;
  const UUID identifier_;
  std::shared_ptr<VirtualPhone> phone_;
  Executor& executor_;
  std::atomic<std::uint64_t> decoded_{0};

  mutable std::mutex mutex_;
  std::shared_ptr<SimulatedCentral> central_;
  std::uint64_t generation_ = 0;  // a new setup ignores the reads of an older one
  int readsPending_ = 0;
  int discoveries_ = 0;
  std::optional<std::uint16_t> serviceChanged_;
  std::set<std::uint8_t> declared_;
  // Report characteristic handle to (Report ID, report type) from its Report Reference.
  std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> references_;
  std::map<std::uint16_t, HIDReportID> inputs_;
  bool subscribed_ = false;
};

// The Report IDs a report map declares (its 0x85 items), read item by item.
std::set<std::uint8_t> reportIDsOf(const Bytes& reportMap);

}  // namespace vantel
