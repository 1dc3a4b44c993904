#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/usbmux/plist_codec.hpp"
#include "core/usbmux/usbmux_packet.hpp"

namespace vantel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string xmlOf(const PlistValue& value) { return PlistCodec::xml(value).value(); }

TEST(UsbmuxPacket, ListDevicesPacketIsFramedLittleEndianWithXMLBody) {
  const Bytes packet = UsbmuxPacket::encode(UsbmuxPacket::listDevicesMessage(), 1).value();
  ASSERT_GT(packet.size(), 16u);
  const Bytes head(packet.begin(), packet.begin() + 16);
  const auto length = static_cast<std::uint32_t>(packet.size());
  const Bytes expected{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0,
                       1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(head, expected);
  const std::string body(packet.begin() + 16, packet.end());
  EXPECT_EQ(body.rfind("<?xml version=\"1.0\"", 0), 0u) << body;
  // What went out reads back as the message.
  EXPECT_EQ(UsbmuxPacket::decodeBody(std::span(packet).subspan(16)).value(), UsbmuxPacket::listDevicesMessage());
}

TEST(UsbmuxPacket, MessagesCarryTheirFieldsAndTheSwappedPort) {
  const UsbmuxPacket::Message list{
      {"MessageType", "ListDevices"}, {"ClientVersionString", "vantel-0.1"}, {"ProgName", "Vantel"}};
  EXPECT_EQ(UsbmuxPacket::listDevicesMessage(), list);

  const struct {
    std::uint16_t port;
    std::int64_t wire;
  } ports[] = {{8100, 42015}, {1, 256}, {0x1234, 0x3412}, {65535, 65535}};
  for (const auto& [port, wire] : ports) {
    const auto message = UsbmuxPacket::connectMessage(-7, port);
    EXPECT_EQ(message, (UsbmuxPacket::Message{{"MessageType", "Connect"},
                                              {"DeviceID", std::int64_t{-7}},
                                              {"PortNumber", wire},
                                              {"ClientVersionString", "vantel-0.1"},
                                              {"ProgName", "Vantel"}}))
        << port;
    // Integers go out as integers, negative ones included.
    const auto packet = UsbmuxPacket::encode(message, 2).value();
    EXPECT_EQ(UsbmuxPacket::readLE(packet, 12), 2u);
    EXPECT_EQ(UsbmuxPacket::decodeBody(std::span(packet).subspan(16)).value(), message);
  }
}

TEST(UsbmuxPacket, HeaderNeedsSixteenBytesAndValidatesNothing) {
  EXPECT_FALSE(UsbmuxPacket::decodeHeader(Bytes(15, 0xFF)));
  EXPECT_FALSE(UsbmuxPacket::decodeHeader(Bytes{}));
  const Bytes raw{0x0F, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80, 0xAA};
  const auto header = UsbmuxPacket::decodeHeader(raw);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (UsbmuxPacket::Header{15, 0xFFFFFFFF, 0x12345678, 0x80000000}));
  EXPECT_EQ(UsbmuxPacket::readLE(raw, 13), 0xAA800000u);
}

TEST(UsbmuxPacket, BodyReadsXMLAndBinaryAndKeepsIntegersApartFromReals) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>Number</key><integer>3</integer><key>Real</key><real>3</real>"
      "<key>Big</key><integer>-2</integer><key>Flag</key><true/><key>Data</key><data>AAE=</data>"
      "</dict></plist>";
  const UsbmuxPacket::Message expected{{"Number", std::int64_t{3}},    {"Real", 3.0}, {"Big", std::int64_t{-2}},
                                       {"Flag", true},                 {"Data", PlistData{{0, 1}}}};
  EXPECT_EQ(UsbmuxPacket::decodeBody(bytesOf(xml)).value(), expected);

  // The same list in binary form, as another daemon may send it.
  const Bytes binary{
      0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30,  // bplist00
      0xd1, 0x01, 0x02,                                // dictionary of one entry: key 1, value 2
      0x56, 0x4e, 0x75, 0x6d, 0x62, 0x65, 0x72,        // "Number"
      0x10, 0x03,                                      // integer 3
      0x08, 0x0b, 0x12,                                // offsets of objects 0, 1, 2
      0, 0, 0, 0, 0, 0, 1, 1,                          // trailer: offset size 1, reference size 1
      0, 0, 0, 0, 0, 0, 0, 3,                          // 3 objects
      0, 0, 0, 0, 0, 0, 0, 0,                          // root object 0
      0, 0, 0, 0, 0, 0, 0, 0x14};                      // offset table at 20
  EXPECT_EQ(UsbmuxPacket::decodeBody(binary).value(), (UsbmuxPacket::Message{{"Number", std::int64_t{3}}}));
}

TEST(UsbmuxPacket, BadBodiesFailWithTheirErrors) {
  const auto notDictionary = UsbmuxError::protocolError("body is not a dictionary");
  const struct {
    const char* name;
    std::string body;
    std::optional<UsbmuxError> error;  // none: any property-list error
  } cases[] = {
      {"empty", "", std::nullopt},
      {"garbage", "hello", std::nullopt},
      {"truncated", xmlOf(PlistDictionary{{"a", 1}}).substr(0, 60), std::nullopt},
      {"array", xmlOf(PlistArray{1, "x"}), notDictionary},
      {"string", xmlOf("Result"), notDictionary},
      {"integer", xmlOf(0), notDictionary},
  };
  for (const auto& c : cases) {
    const auto result = UsbmuxPacket::decodeBody(bytesOf(c.body));
    ASSERT_FALSE(result) << c.name;
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_EQ(result.error().kind(), UsbmuxError::Kind::propertyList) << c.name;
    }
  }
}

// Binary lists that would crash libplist's own reader: refused as property-list errors.
TEST(UsbmuxPacket, HostileBinaryListsAreRefusedNotRead) {
  const auto binaryNest = [](std::uint32_t depth) {
    Bytes bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < depth; ++i) {
      offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
      if (i + 1 == depth) {
        bytes.push_back(0xA0);
      } else {
        bytes.push_back(0xA1);  // an array holding the next object
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>((i + 1) >> shift));
      }
    }
    const auto table = static_cast<std::uint64_t>(bytes.size());
    for (auto offset : offsets) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(offset >> shift));
    }
    const Bytes head{0, 0, 0, 0, 0, 0, 4, 4};
    bytes.insert(bytes.end(), head.begin(), head.end());
    for (std::uint64_t value : {std::uint64_t{depth}, std::uint64_t{0}, table}) {
      for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return bytes;
  };
  EXPECT_TRUE(PlistCodec::read(binaryNest(200)));
  EXPECT_EQ(PlistCodec::read(binaryNest(150000)).error().kind(), UsbmuxError::Kind::propertyList);

  // {"a\0b": 3}: a key with a zero character.
  const Bytes zeroKey{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xd1, 0x01, 0x02, 0x53, 'a', 0, 'b', 0x10, 0x03,
                      0x08, 0x0b, 0x0f, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11};
  EXPECT_EQ(UsbmuxPacket::decodeBody(zeroKey).error().kind(), UsbmuxError::Kind::propertyList);

  // Deep XML is read by libplist without trouble but refused by our conversion.
  std::string deep = "<plist>";
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  for (int i = 0; i < 5000; ++i) deep += "</array>";
  EXPECT_EQ(PlistCodec::read(bytesOf(deep + "</plist>")).error().kind(), UsbmuxError::Kind::propertyList);
}

TEST(UsbmuxPacket, DeviceListKeepsOrderAndSkipsMalformedEntries) {
  const auto properties = [](PlistDictionary extra) { return PlistValue(PlistDictionary{{"Properties", extra}}); };
  PlistArray list{
      properties({{"DeviceID", 3}, {"SerialNumber", "usb-1"}, {"ConnectionType", "USB"}}),
      // The entry's own number stands in for a missing one in the properties.
      PlistDictionary{{"DeviceID", 9}, {"Properties", PlistDictionary{{"SerialNumber", "fallback"}}}},
      properties({{"DeviceID", 4}, {"ConnectionType", "USB"}}),                    // no serial: dropped
      properties({{"DeviceID", "5"}, {"SerialNumber", "text-id"}}),               // no integer id: dropped
      properties({{"DeviceID", 6}, {"SerialNumber", 6}}),                         // serial not text: dropped
      properties({{"DeviceID", 7}, {"SerialNumber", "net"}, {"ConnectionType", "Network"}}),
      properties({{"DeviceID", 8}, {"SerialNumber", "odd"}, {"ConnectionType", 1}}),
      PlistDictionary{{"DeviceID", 10}, {"Properties", "not a dictionary"}},     // dropped
      "not a dictionary",                                                       // dropped
      properties({{"DeviceID", 3}, {"SerialNumber", "usb-1"}, {"ConnectionType", "USB"}}),  // kept twice
  };
  const std::vector<UsbmuxDevice> expected{
      {3, "usb-1", "USB"},     {9, "fallback", "Unknown"}, {7, "net", "Network"},
      {8, "odd", "Unknown"},   {3, "usb-1", "USB"},
  };
  EXPECT_EQ(UsbmuxPacket::parseDeviceList({{"DeviceList", list}}), expected);
  EXPECT_TRUE(UsbmuxPacket::parseDeviceList({}).empty());
  EXPECT_TRUE(UsbmuxPacket::parseDeviceList({{"DeviceList", PlistDictionary{}}}).empty());
  EXPECT_TRUE(expected[0].isUSB());
  EXPECT_FALSE((UsbmuxDevice{1, "x", "usb"}.isUSB()));
}

TEST(UsbmuxPacket, ResultNumberOnlyFromResultReplies) {
  const struct {
    UsbmuxPacket::Message message;
    std::optional<std::int64_t> number;
  } cases[] = {
      {{{"MessageType", "Result"}, {"Number", 0}}, 0},
      {{{"MessageType", "Result"}, {"Number", 3}}, 3},
      {{{"MessageType", "Result"}}, std::nullopt},
      {{{"MessageType", "Result"}, {"Number", "0"}}, std::nullopt},
      {{{"MessageType", "Result"}, {"Number", 0.0}}, std::nullopt},
      {{{"MessageType", "Attached"}, {"Number", 0}}, std::nullopt},
      {{{"MessageType", 1}, {"Number", 0}}, std::nullopt},
      {{{"Number", 0}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UsbmuxPacket::resultNumber(c.message), c.number) << xmlOf(c.message);
}

}  // namespace
}  // namespace vantel
