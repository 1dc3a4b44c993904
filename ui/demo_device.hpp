#pragma once
// The demo mode's device in the window (VTL_DEMO other than "empty"): the demo picture, named
// "iPhone", live and ready, with nothing behind its buttons.

namespace vantel {

class DeviceBridge;

namespace DemoDevice {

void show(DeviceBridge& bridge, bool landscape, bool bluetoothChannel);

}  // namespace DemoDevice
}  // namespace vantel
