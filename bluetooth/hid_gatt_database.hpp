#pragma once
// The GATT database of our HID device, built anew on every power-on: Generic Attribute, HID,
// Device Information and Battery, in the order they are added. Characteristics the peripheral
// must recognise later are handed back by object.

#include <map>
#include <vector>

#include "bluetooth/peripheral_manager.hpp"
#include "core/hid/hid_report_id.hpp"

namespace vantel {

namespace GattUUID {
inline const BluetoothUUID genericAttribute = BluetoothUUID::fromShort(0x1801);
inline const BluetoothUUID serviceChanged = BluetoothUUID::fromShort(0x2A05);
inline const BluetoothUUID humanInterfaceDevice = BluetoothUUID::fromShort(0x1812);
inline const BluetoothUUID hidInformation = BluetoothUUID::fromShort(0x2A4A);
inline const BluetoothUUID reportMap = BluetoothUUID::fromShort(0x2A4B);
inline const BluetoothUUID hidControlPoint = BluetoothUUID::fromShort(0x2A4C);
inline const BluetoothUUID report = BluetoothUUID::fromShort(0x2A4D);
inline const BluetoothUUID protocolMode = BluetoothUUID::fromShort(0x2A4E);
inline const BluetoothUUID reportReference = BluetoothUUID::fromShort(0x2908);
inline const BluetoothUUID deviceInformation = BluetoothUUID::fromShort(0x180A);
inline const BluetoothUUID manufacturerName = BluetoothUUID::fromShort(0x2A29);
inline const BluetoothUUID pnpID = BluetoothUUID::fromShort(0x2A50);
inline const BluetoothUUID battery = BluetoothUUID::fromShort(0x180F);
inline const BluetoothUUID batteryLevel = BluetoothUUID::fromShort(0x2A19);
}  // namespace GattUUID

struct HIDGattDatabase {
  std::vector<ServiceRef> services;
  std::map<HIDReportID, CharacteristicRef> inputs;
  CharacteristicRef keyboardOutput;
  CharacteristicRef controlPoint;
  CharacteristicRef serviceChanged;

  static HIDGattDatabase build();
};

}  // namespace vantel
