#include "bluetooth/bluez/bluez_names.hpp"

#include <algorithm>
#include <cctype>

namespace vantel::BlueZ {

namespace {

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return std::nullopt;
}

std::optional<Address> parseSeparated(std::string_view text, char separator) {
  if (text.size() != 17) return std::nullopt;
  Address address{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto high = hexDigit(text[i * 3]);
    const auto low = hexDigit(text[i * 3 + 1]);
    if (!high || !low || (i < 5 && text[i * 3 + 2] != separator)) return std::nullopt;
    address[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return address;
}

bool has(std::uint8_t bits, std::uint8_t bit) { return (bits & bit) != 0; }

}  // namespace

std::optional<Address> parseAddress(std::string_view text) { return parseSeparated(text, ':'); }

std::optional<Address> addressInPath(std::string_view path) {
  const auto at = path.rfind("/dev_");
  if (at == std::string_view::npos) return std::nullopt;
  return parseSeparated(path.substr(at + 5), '_');
}

UUID centralIdentifier(const Address& adapter, const Address& device) {
  UUID::Bytes bytes{};
  std::copy(device.begin(), device.end(), bytes.begin());
  bytes[6] = 0x40;  // version 4 and variant 1, so the text reads as an ordinary UUID
  bytes[8] = 0x80;
  std::copy(adapter.begin(), adapter.end(), bytes.begin() + 10);
  return UUID(bytes);
}

std::string uuidText(const BluetoothUUID& uuid) {
  auto text = uuid.value().uuidString();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> characteristicFlags(const MutableCharacteristic& characteristic) {
  namespace P = CharacteristicProperty;
  namespace A = AttributePermission;
  const auto properties = characteristic.properties;
  const auto permissions = characteristic.permissions;
  std::vector<std::string> flags;
  if (has(properties, P::read)) flags.emplace_back("read");
  if (has(properties, P::writeWithoutResponse)) flags.emplace_back("write-without-response");
  if (has(properties, P::write)) flags.emplace_back("write");
  if (has(properties, P::notify)) flags.emplace_back("notify");
  if (has(properties, P::indicate)) flags.emplace_back("indicate");
  if (has(permissions, A::readEncryptionRequired)) {
    flags.emplace_back("encrypt-read");
    if (has(properties, P::notify)) flags.emplace_back("encrypt-notify");
    if (has(properties, P::indicate)) flags.emplace_back("encrypt-indicate");
  }
  if (has(permissions, A::writeEncryptionRequired)) flags.emplace_back("encrypt-write");
  return flags;
}

std::string errorName(ATTResult result) {
  switch (result) {
    case ATTResult::invalidOffset: return "org.bluez.Error.InvalidOffset";
    case ATTResult::readNotPermitted:
    case ATTResult::writeNotPermitted: return "org.bluez.Error.NotPermitted";
    case ATTResult::insufficientAuthentication: return "org.bluez.Error.NotAuthorized";
    case ATTResult::attributeNotFound: return "org.bluez.Error.NotSupported";
    default: return "org.bluez.Error.Failed";
  }
}

}  // namespace vantel::BlueZ
