#pragma once
// What the BLE peripheral tells the application about itself: radio and publication state,
// advertising, the pairing window and four counts. A plain value; every copy is complete.

#include <cstdint>
#include <string>

namespace vantel {

struct BLEHIDStatus {
  class State {
   public:
    // serviceStopped: the radio stayed `starting` too long, which on Linux means bluetoothd is
    // not running (never started, stopped, or died). The application says so after a while;
    // the radio comes back by itself when the service appears.
    enum class Case { failed, starting, unauthorized, poweredOff, unsupported, serviceStopped, ready };

    constexpr State() = default;
    // `text` is shown to the user as it stands.
    static State failed(std::string text) { return State(Case::failed, std::move(text)); }
    static State starting() { return State(Case::starting); }
    static State unauthorized() { return State(Case::unauthorized); }
    static State poweredOff() { return State(Case::poweredOff); }
    static State unsupported() { return State(Case::unsupported); }
    static State serviceStopped() { return State(Case::serviceStopped); }
    static State ready() { return State(Case::ready); }

    Case kind() const { return kind_; }
    // The failure's text; empty for every other case.
    const std::string& failureText() const { return text_; }

    bool operator==(const State&) const = default;

   private:
    explicit State(Case kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

    Case kind_ = Case::starting;
    std::string text_;
  };

  State state;
  bool advertising = false;
  bool pairing = false;
  std::int64_t connected = 0;
  std::int64_t trustedCount = 0;
  std::int64_t pairedEvents = 0;
  std::int64_t untrusted = 0;

  bool canSend() const { return state.kind() == State::Case::ready && connected > 0; }

  bool operator==(const BLEHIDStatus&) const = default;
};

}  // namespace vantel
