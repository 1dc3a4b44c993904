#pragma once
// BlueZ 5's D-Bus names, and how the peripheral's values map onto them: characteristic
// flags, UUID texts, and a central's identifier made from the adapter's and the device's
// addresses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/peripheral_manager.hpp"

namespace vantel::BlueZ {

inline constexpr const char* service = "org.bluez";
inline constexpr const char* adapterInterface = "org.bluez.Adapter1";
inline constexpr const char* deviceInterface = "org.bluez.Device1";
inline constexpr const char* gattManagerInterface = "org.bluez.GattManager1";
inline constexpr const char* advertisingManagerInterface = "org.bluez.LEAdvertisingManager1";
inline constexpr const char* agentManagerInterface = "org.bluez.AgentManager1";
inline constexpr const char* gattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* gattCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* gattDescriptorInterface = "org.bluez.GattDescriptor1";
inline constexpr const char* advertisementInterface = "org.bluez.LEAdvertisement1";
inline constexpr const char* agentInterface = "org.bluez.Agent1";
inline constexpr const char* agentManagerPath = "/org/bluez";
inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* objectManagerInterface = "org.freedesktop.DBus.ObjectManager";

// The HID appearance (generic HID) in every advertisement with the HID service.
inline constexpr std::uint16_t hidAppearance = 0x03C0;

using Address = std::array<std::uint8_t, 6>;

// "AA:BB:CC:DD:EE:FF", either case.
std::optional<Address> parseAddress(std::string_view text);
// The device address in a BlueZ device path (".../dev_AA_BB_CC_DD_EE_FF").
std::optional<Address> addressInPath(std::string_view path);
// The identifier of a central: its address in the first six bytes (so that logs tell
// phones apart), the adapter's in the last six. Stable across runs as long as the phone's
// identity address is, which bonding makes it.
UUID centralIdentifier(const Address& adapter, const Address& device);

// The 128-bit text, lower case, as BlueZ spells UUIDs.
std::string uuidText(const BluetoothUUID& uuid);
// BlueZ's flags for a characteristic's properties and permissions. An encryption-required
// read also makes notifications and indications need encryption, so that only a bonded
// central can subscribe.
std::vector<std::string> characteristicFlags(const MutableCharacteristic& characteristic);

// The BlueZ error a delegate's ATT result is answered with.
std::string errorName(ATTResult result);

}  // namespace vantel::BlueZ
