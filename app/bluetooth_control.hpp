#pragma once
// The application's one owner of the BLE HID peripheral and the HID input driver: wires the
// driver's reports into the peripheral, keeps the peripheral's latest status on the main
// executor, lets go of every key and button when the last iPhone leaves, and turns the
// status into the control state a device session shows.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/control_state.hpp"
#include "app/host_name.hpp"
#include "bluetooth/ble_hid_peripheral.hpp"
#include "core/hid/hid_input_driver.hpp"
#include "core/pairing/ble_hid_status.hpp"
#include "core/runtime/observable.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {

class BluetoothControl : public std::enable_shared_from_this<BluetoothControl> {
 public:
  struct Platform {
    PeripheralManagerFactory makeManager;
    Executor& main;
    Defaults& defaults;
    const WallClock& wallClock = SystemWallClock::shared();
    // The peripheral's executor; none gives it its own queue labelled "<app id>.bluetooth".
    Executor* peripheralQueue = nullptr;
    HIDInputDriver::Sleep sleep = HIDInputDriver::blockingSleep;
    std::function<std::optional<std::string>()> hostName = HostName::current;
  };

  static std::shared_ptr<BluetoothControl> create(Platform platform);

  // A radio still starting after this long has no system service behind it.
  static constexpr double serviceWait = 5;

  // Replaced on the main executor by every status the peripheral publishes; a radio still
  // starting after `serviceWait` seconds reads `serviceStopped` until it moves on.
  Observable<BLEHIDStatus>& status() { return status_; }
  // What keeps control from working, or none when it works. Reads the host's name now.
  std::optional<ControlState> problem() const;
  // This machine's name as the pairing texts show it, read now; none reads « cet ordinateur ».
  std::optional<std::string> hostName() const { return hostName_(); }

  BLEHIDPeripheral& peripheral() { return *peripheral_; }
  HIDInputDriver& driver() { return *driver_; }
  // Waits until the driver has made the reports asked for so far and the peripheral's own
  // queue has taken them: at quit, a release must not be dropped with the queues.
  void flush();

  // The control state for `status`, with `hostName` naming this machine in the pairing text.
  static std::optional<ControlState> problem(const BLEHIDStatus& status, const std::optional<std::string>& hostName);

 private:
  explicit BluetoothControl(Platform platform);
  void receive(const BLEHIDStatus& status);

  std::function<std::optional<std::string>()> hostName_;
  Executor& main_;
  Observable<BLEHIDStatus> status_;
  // The peripheral's own latest status, and the wait for it to leave `starting`.
  BLEHIDStatus latest_;
  TimerHandle serviceTimer_;
  // Declared before what runs on it, so that it is destroyed after them.
  std::unique_ptr<ThreadQueue> ownQueue_;
  std::shared_ptr<BLEHIDPeripheral> peripheral_;
  std::unique_ptr<HIDInputDriver> driver_;
};

}  // namespace vantel
