#include "ui/bluetooth_radios.hpp"

#include "app/host_name.hpp"
#include "bluetooth/unsupported_radio.hpp"
#include "core/runtime/log.hpp"
#ifdef VANTEL_HAS_BLUEZ
#include "bluetooth/bluez/bluez_radio.hpp"
#endif

namespace vantel::BluetoothRadios {

Radio real([[maybe_unused]] const std::string& busAddress) {
#ifdef VANTEL_HAS_BLUEZ
  if (auto radio = BlueZRadio::connect(busAddress); radio && radio->hasAdapter()) {
    Log::bluetooth().notice("Using BlueZ");
    return Radio{Radio::Kind::bluez, radio->managerFactory(), [radio] {
                   auto alias = radio->alias();
                   return alias ? alias : HostName::current();
                 }};
  }
#endif
  Log::bluetooth().notice("No BlueZ adapter: Bluetooth control is unavailable");
  return Radio{Radio::Kind::unsupported, UnsupportedRadio::managerFactory(), HostName::current};
}

Radio simulated(PeripheralManagerFactory makeManager) {
  return Radio{Radio::Kind::simulated, std::move(makeManager), HostName::current};
}

}  // namespace vantel::BluetoothRadios
