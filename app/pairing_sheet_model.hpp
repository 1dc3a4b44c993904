#pragma once
// What the pairing sheet shows, derived from the Bluetooth status and the moment the pairing
// window was last opened: whether an iPhone is paired, the countdown, which rows and buttons
// appear and the steps to follow on the iPhone.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/keyboard_layout.hpp"
#include "core/pairing/ble_hid_status.hpp"
#include "core/runtime/clock.hpp"

namespace vantel {

class PairingSheetModel {
 public:
  static constexpr double windowSeconds = 120;

  struct Peripheral {
    std::function<void()> beginPairing;
    std::function<void()> cancelPairing;
  };

  // `unavailable`: the radio cannot advertise (off, refused, no BlueZ): no iPhone can see this
  // computer, whatever the window says, so the row tells why instead of counting down.
  enum class StatusRow { paired, countdown, closed, unavailable };

  struct Step {
    std::string symbol;
    std::string title;
    std::string detail;
    // Steps 1 and 2 are done once an iPhone is paired; 3 and 4 are never ticked.
    bool doneWhenPaired = false;

    // "Étape N. title. detail", read as one element.
    std::string accessibleLabel(int number) const;
  };

  PairingSheetModel(const MonotonicClock& clock, Peripheral peripheral);

  // Remembers the current pairedEvents, restarts the countdown at 120 s and opens the
  // peripheral's pairing window. Runs each time the sheet is shown and from "Rouvrir 2 minutes".
  void open();
  // "Arrêter l'association": closes the pairing window at once.
  void stop();

  void setStatus(const BLEHIDStatus& status) { status_ = status; }
  const BLEHIDStatus& status() const { return status_; }

  // An iPhone became trusted since the window was opened, or a trusted one is connected.
  bool paired() const;
  // Whole seconds left to the deadline, the fraction dropped; 0 below one second.
  std::int64_t remainingSeconds() const;

  StatusRow statusRow() const;
  std::string symbol() const;
  std::string title() const;
  std::string countdownText() const;
  // Why no iPhone can see this computer, in French; empty while the radio is ready.
  std::string unavailableText() const;
  bool showsStop() const;
  std::string closeLabel() const;

  // Step 4 names the desktop's keyboard layout when it is known.
  static std::array<Step, 4> steps(const std::optional<std::string>& hostName,
                                   const std::optional<KeyboardLayout>& keyboardLayout = std::nullopt);

 private:
  const MonotonicClock& clock_;
  Peripheral peripheral_;
  BLEHIDStatus status_;
  std::int64_t startEvents_ = 0;
  Instant deadline_;
};

}  // namespace vantel
