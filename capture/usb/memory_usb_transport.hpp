#pragma once
// A USB bus in memory: phones plugged by code, each with a phone end that sends bytes to the
// host and hears what the host writes, mode switches, opening and closing. The phone end can
// cut the host's reads anywhere, slip zero-length reads in, stall the IN endpoint and leave
// the bus, so that the host's side is tested against the faults a real cable shows. The
// virtual iPhone speaks through a phone end.
//
// Threads: reads and hot-plug notices reach the host on the `bus` executor given at
// creation; the phone end's listener is called on the executor it names. Everything else
// may be called from any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "capture/usb/usb_transport.hpp"
#include "core/runtime/notifier.hpp"

namespace vantel {

struct MemoryUsbPhoneOptions {
  std::string serial = "00008030001a2b3c4d5e6f70";
  std::uint16_t productID = 0x12A8;
  // The value the audio/video configuration gets when the phone switches: phones differ.
  std::uint8_t streamConfiguration = 5;
  // The phone starts with its audio/video configuration already there (a phone switched by
  // an earlier run that was not switched back).
  bool startInStreamMode = false;
};

// How the phone answers the host's mode requests (UsbAV::setModeIn, setModeOut). A phone
// that takes a request leaves the bus and comes back: with the mode asked for when it
// `switches`, else as it was.
struct MemoryUsbModeAnswers {
  bool inForm = true;     // takes the IN form; else stalls it
  std::uint8_t answer = UsbAV::modeAccepted;  // the IN form's answer byte
  bool outForm = true;    // takes the OUT form; else stalls it
  bool switches = true;
  // Leaves the bus before the IN form's answer reaches the host, which then sees the request
  // fail as disconnected.
  bool leavesBeforeAnswering = false;

  bool operator==(const MemoryUsbModeAnswers&) const = default;
};

// What the host does to the phone, as the phone sees it.
struct MemoryUsbPhoneListener {
  std::function<void(std::vector<std::uint8_t> bytes)> hostBytes;  // one write() of the host
  std::function<void(bool on)> modeSwitched;                       // after the phone came back
  std::function<void()> opened;                                    // the stream interface claimed
  std::function<void()> closed;                                    // and released
};

class MemoryUsbTransport;

// The phone's end of the cable.
class MemoryUsbPhone {
 public:
  ~MemoryUsbPhone();
  MemoryUsbPhone(const MemoryUsbPhone&) = delete;
  MemoryUsbPhone& operator=(const MemoryUsbPhone&) = delete;

  // Calls come on `executor`, which must outlive the phone or a later attach or detach.
  void attach(Executor& executor, MemoryUsbPhoneListener listener);
  // Nothing more is posted to the executor attached before.
  void detach();
  // Queues bytes for the host's reads; dropped unless the stream is open.
  void send(std::span<const std::uint8_t> bytes);

  // The host's reads end at these sizes in turn (then start over); empty: as much as a
  // transfer holds.
  void splitReads(std::vector<std::size_t> sizes);
  // A zero-length read before every read that carries bytes.
  void insertZeroLengthReads(bool on);
  // The next `count` reads fail with a halted endpoint.
  void stallReads(int count);
  // Leaves the bus: an open stream ends as disconnected and the phone is no longer listed.
  void unplug();
  // Comes back in its normal configuration, as after a real replug.
  void plug();
  // How the next mode requests are answered.
  void answerModeRequests(MemoryUsbModeAnswers answers);
  // The setup packets of every control request the host sent the phone, in order.
  std::vector<std::array<std::uint8_t, 8>> controlRequests() const;

  const std::string& serial() const { return options_.serial; }
  bool isPlugged() const;
  bool inStreamMode() const;
  bool isOpen() const;
  // Bytes queued and not read yet.
  std::size_t pendingBytes() const;

 private:
  friend class MemoryUsbTransport;
  class Stream;
  MemoryUsbPhone(std::weak_ptr<MemoryUsbTransport> bus, MemoryUsbPhoneOptions options);

  UsbPhone describeLocked() const;
  void notifyPhone(std::function<void(const MemoryUsbPhoneListener&)> call);
  // Hands one read to the open stream, on the bus executor.
  void pump();
  void schedulePumpLocked();

  std::weak_ptr<MemoryUsbTransport> bus_;
  const MemoryUsbPhoneOptions options_;
  std::weak_ptr<MemoryUsbPhone> self_;

  mutable std::mutex mutex_;
  Executor* phoneExecutor_ = nullptr;
  std::shared_ptr<const MemoryUsbPhoneListener> listener_;
  bool plugged_ = true;
  bool streamMode_ = false;
  std::uint8_t activeConfiguration_ = 1;
  // The open stream, if any: the host owns it, and dropping it closes it.
  std::weak_ptr<Stream> stream_;
  const Stream* streamID_ = nullptr;
  std::deque<std::uint8_t> pending_;
  std::vector<std::size_t> splits_;
  std::size_t nextSplit_ = 0;
  bool zeroLengthReads_ = false;
  bool zeroLengthDue_ = true;
  int stalls_ = 0;
  bool pumpScheduled_ = false;
  MemoryUsbModeAnswers modeAnswers_;
  std::vector<std::array<std::uint8_t, 8>> controlRequests_;
};

class MemoryUsbTransport final : public UsbTransport, public std::enable_shared_from_this<MemoryUsbTransport> {
 public:
  static std::shared_ptr<MemoryUsbTransport> create(Executor& bus);

  // A phone appears on the bus in its normal configuration (unless the options say otherwise).
  std::shared_ptr<MemoryUsbPhone> plug(MemoryUsbPhoneOptions options = {});

  std::vector<UsbPhone> phones() override;
  Subscription observeHotplug(Executor& executor, std::function<void()> handler) override;
  ControlResult control(const std::string& serial, const UsbAV::ControlRequest& request) override;
  OpenResult openAV(const std::string& serial, UsbOpenOptions options = {}) override;

  // How many mode requests the phones took, for tests that count round trips to the phone.
  int switchCount() const;

 private:
  friend class MemoryUsbPhone;
  explicit MemoryUsbTransport(Executor& bus) : bus_(bus) {}
  std::shared_ptr<MemoryUsbPhone> find(const std::string& serial) const;
  void notifyHotplug();
  // The phone leaves the bus and comes back, with its audio/video configuration or without.
  void reenumerate(const std::shared_ptr<MemoryUsbPhone>& phone, bool streamMode);

  Executor& bus_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<MemoryUsbPhone>> phones_;  // plugged once; they stay on the bus object
  Notifier hotplug_;
  int switches_ = 0;
};

}  // namespace vantel
