#include "bluetooth/hid_gatt_database.hpp"

#include "core/hid/hid_report_map.hpp"

namespace vantel {

namespace {

namespace P = CharacteristicProperty;
namespace A = AttributePermission;

constexpr std::uint8_t reportTypeInput = 0x01;
constexpr std::uint8_t reportTypeOutput = 0x02;

CharacteristicRef characteristic(const BluetoothUUID& uuid, int properties, int permissions,
                                 std::optional<Bytes> value = std::nullopt,
                                 std::vector<MutableDescriptor> descriptors = {}) {
  return std::make_shared<MutableCharacteristic>(MutableCharacteristic{
      uuid, static_cast<std::uint8_t>(properties), static_cast<std::uint8_t>(permissions), std::move(value),
      std::move(descriptors)});
}

ServiceRef service(const BluetoothUUID& uuid, std::vector<CharacteristicRef> characteristics) {
  return std::make_shared<MutableService>(MutableService{uuid, true, std::move(characteristics)});
}

MutableDescriptor reportReference(std::uint8_t reportID, std::uint8_t type) {
  return MutableDescriptor{GattUUID::reportReference, {reportID, type}};
}

}  // namespace

HIDGattDatabase HIDGattDatabase::build() {
  HIDGattDatabase db;
  db.serviceChanged = characteristic(GattUUID::serviceChanged, P::indicate, A::readable);
  db.controlPoint = characteristic(GattUUID::hidControlPoint, P::writeWithoutResponse, A::writeEncryptionRequired);
  db.keyboardOutput =
      characteristic(GattUUID::report, P::read | P::writeWithoutResponse | P::write,
                     A::readEncryptionRequired | A::writeEncryptionRequired, std::nullopt,
                     {reportReference(HIDReportIDs::rawValue(HIDReportID::keyboard), reportTypeOutput)});

  // bcdHID 1.11, country 0, flags: remote wake and normally connectable.
  const Bytes hidInformation{0x11, 0x01, 0x00, 0x03};
  std::vector<CharacteristicRef> hid{
      characteristic(GattUUID::hidInformation, P::read, A::readable, hidInformation),
      characteristic(GattUUID::reportMap, P::read, A::readEncryptionRequired, HIDReportMap::descriptor()),
      db.controlPoint,
      characteristic(GattUUID::protocolMode, P::read | P::writeWithoutResponse,
                     A::readEncryptionRequired | A::writeEncryptionRequired),
  };
  for (const auto id : HIDReportIDs::allCases) {
    auto input = characteristic(GattUUID::report, P::read | P::notify, A::readEncryptionRequired, std::nullopt,
                                {reportReference(HIDReportIDs::rawValue(id), reportTypeInput)});
    db.inputs.emplace(id, input);
    hid.push_back(std::move(input));
  }
  hid.push_back(db.keyboardOutput);

  const std::string manufacturer = "Pallimor";
  // Vendor ID source USB-IF, vendor 0xFFFF, product 0x0001, version 0x0001, low bytes first.
  const Bytes pnpID{0x02, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00};

  db.services = {
      service(GattUUID::genericAttribute, {db.serviceChanged}),
      service(GattUUID::humanInterfaceDevice, std::move(hid)),
      service(GattUUID::deviceInformation,
              {characteristic(GattUUID::manufacturerName, P::read, A::readable, Bytes(manufacturer.begin(), manufacturer.end())),
               characteristic(GattUUID::pnpID, P::read, A::readable, pnpID)}),
      service(GattUUID::battery, {characteristic(GattUUID::batteryLevel, P::read, A::readable)}),
  };
  return db;
}

}  // namespace vantel
