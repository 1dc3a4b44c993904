#pragma once
// A radio that cannot act as a peripheral: what the application runs on when the machine
// has no Bluetooth stack it can use. Its one state callback says "unsupported", so that the
// peripheral publishes that state and the session shows why control cannot work.

#include "bluetooth/peripheral_manager.hpp"

namespace vantel::UnsupportedRadio {

PeripheralManagerFactory managerFactory();

}  // namespace vantel::UnsupportedRadio
