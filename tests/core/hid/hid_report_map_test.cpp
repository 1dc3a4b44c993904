#include "core/hid/hid_report_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/hid/hid_report_id.hpp"
#include "tests/core/hid/hid_test_support.hpp"

namespace vantel {
namespace {

// One short item of a HID descriptor: prefix (tag, type, size) and its little-endian data.
struct Item {
  std::size_t offset;
  std::uint8_t tag;
  std::uint8_t type;  // 0 main, 1 global, 2 local
  std::vector<std::uint8_t> data;

  std::uint32_t unsignedValue() const {
    std::uint32_t value = 0;
    for (std::size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
    return value;
  }
  std::int32_t signedValue() const {
    const auto bits = 8 * static_cast<unsigned>(data.size());
    const auto value = unsignedValue();
    if (bits == 0 || bits == 32 || !(value >> (bits - 1))) return static_cast<std::int32_t>(value);
    return static_cast<std::int32_t>(value) - (std::int32_t{1} << bits);
  }
};

std::vector<Item> parseItems(const std::vector<std::uint8_t>& bytes) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto prefix = bytes[i];
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    EXPECT_NE(prefix, 0xFE) << "long items are not used, offset " << i;
    EXPECT_LE(i + 1 + size, bytes.size()) << "item cut short at offset " << i;
    if (i + 1 + size > bytes.size()) break;
    items.push_back({i, static_cast<std::uint8_t>(prefix >> 4), static_cast<std::uint8_t>((prefix >> 2) & 3),
                     {bytes.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      bytes.begin() + static_cast<std::ptrdiff_t>(i + 1 + size)}});
    i += 1 + size;
  }
  return items;
}

// What a host learns from the descriptor: payload bits per Report ID and the axes' range.
struct Layout {
  std::map<std::uint32_t, std::uint32_t> inputBits, outputBits;
  std::vector<std::int32_t> absoluteAxisMaxima;  // logical maximum of 16-bit absolute data fields
  int depth = 0, topLevelCollections = 0;
};

Layout walk(const std::vector<Item>& items) {
  Layout layout;
  std::uint32_t reportID = 0, reportSize = 0, reportCount = 0;
  std::int32_t logicalMax = 0;
  for (const auto& item : items) {
    const auto at = ::testing::Message() << "item at offset " << item.offset;
    if (item.type == 1) {  // global
      switch (item.tag) {
        case 2: logicalMax = item.signedValue(); break;
        case 7: reportSize = item.unsignedValue(); break;
        case 8: reportID = item.unsignedValue(); break;
        case 9: reportCount = item.unsignedValue(); break;
        default: break;
      }
    } else if (item.type == 0) {  // main
      switch (item.tag) {
        case 0xA:
          if (layout.depth++ == 0) ++layout.topLevelCollections;
          break;
        case 0xC:
          --layout.depth;
          EXPECT_GE(layout.depth, 0) << at;
          break;
        case 0x8: {
          EXPECT_NE(reportID, 0u) << at;
          layout.inputBits[reportID] += reportSize * reportCount;
          const bool constant = item.unsignedValue() & 1, variable = item.unsignedValue() & 2,
                     relative = item.unsignedValue() & 4;
          if (!constant && variable && !relative && reportSize == 16) layout.absoluteAxisMaxima.push_back(logicalMax);
          break;
        }
        case 0x9:
          EXPECT_NE(reportID, 0u) << at;
          layout.outputBits[reportID] += reportSize * reportCount;
          break;
        default: ADD_FAILURE() << at << ": unexpected main item"; break;
      }
    }
  }
  return layout;
}

TEST(HIDReportMap, EveryItemAtItsOffset) {
  struct Expected {
    std::size_t offset;
    const char* bytes;
  };
  const Expected items[] = {
      {0, "05 01"},  // Usage Page Generic Desktop (0x01)
      {2, "09 06"},  // Usage Keyboard (0x06)
      {4, "A1 01"},  // Collection Application
      {6, "85 01"},  // Report ID 1
      {8, "05 07"},  // Usage Page Keyboard/Keypad (0x07)
      {10, "19 E0"},  // Usage Minimum 0xE0 (Left Control)
      {12, "29 E7"},  // Usage Maximum 0xE7 (Right GUI)
      {14, "15 00"},  // Logical Minimum 0
      {16, "25 01"},  // Logical Maximum 1
      {18, "75 01"},  // Report Size 1
      {20, "95 08"},  // Report Count 8
      {22, "81 02"},  // Input Data, Variable, Absolute (modifier bits)
      {24, "95 01"},  // Report Count 1
      {26, "75 08"},  // Report Size 8
      {28, "81 01"},  // Input Constant (the zero byte)
      {30, "95 06"},  // Report Count 6
      {32, "75 08"},  // Report Size 8
      {34, "15 00"},  // Logical Minimum 0
      {36, "25 73"},  // Logical Maximum 115
      {38, "05 07"},  // Usage Page Keyboard/Keypad (0x07)
      {40, "19 00"},  // Usage Minimum 0
      {42, "29 73"},  // Usage Maximum 115 (0x73)
      {44, "81 00"},  // Input Data, Array, Absolute (six key slots)
      {46, "95 05"},  // Report Count 5
      {48, "75 01"},  // Report Size 1
      {50, "05 08"},  // Usage Page LED (0x08)
      {52, "19 01"},  // Usage Minimum 1 (Num Lock)
      {54, "29 05"},  // Usage Maximum 5 (Kana)
      {56, "91 02"},  // Output Data, Variable, Absolute (LED bits)
      {58, "95 01"},  // Report Count 1
      {60, "75 03"},  // Report Size 3
      {62, "91 01"},  // Output Constant (3 bits)
      {64, "C0"},  // End Collection
      {65, "05 01"},  // Usage Page Generic Desktop (0x01)
      {67, "09 02"},  // Usage Mouse (0x02)
      {69, "A1 01"},  // Collection Application
      {71, "85 02"},  // Report ID 2
      {73, "09 01"},  // Usage Pointer (0x01)
      {75, "A1 00"},  // Collection Physical
      {77, "05 09"},  // Usage Page Button (0x09)
      {79, "19 01"},  // Usage Minimum 1
      {81, "29 03"},  // Usage Maximum 3
      {83, "15 00"},  // Logical Minimum 0
      {85, "25 01"},  // Logical Maximum 1
      {87, "95 03"},  // Report Count 3
      {89, "75 01"},  // Report Size 1
      {91, "81 02"},  // Input Data, Variable, Absolute (button bits)
      {93, "95 01"},  // Report Count 1
      {95, "75 05"},  // Report Size 5
      {97, "81 01"},  // Input Constant (5 bits)
      {99, "05 01"},  // Usage Page Generic Desktop (0x01)
      {101, "09 30"},  // Usage X (0x30)
      {103, "09 31"},  // Usage Y (0x31)
      {105, "09 38"},  // Usage Wheel (0x38)
      {107, "15 81"},  // Logical Minimum -127
      {109, "25 7F"},  // Logical Maximum 127
      {111, "75 08"},  // Report Size 8
      {113, "95 03"},  // Report Count 3
      {115, "81 06"},  // Input Data, Variable, Relative (X, Y, Wheel)
      {117, "05 0C"},  // Usage Page Consumer (0x0C)
      {119, "0A 38 02"},  // Usage AC Pan (0x0238)
      {122, "15 81"},  // Logical Minimum -127
      {124, "25 7F"},  // Logical Maximum 127
      {126, "75 08"},  // Report Size 8
      {128, "95 01"},  // Report Count 1
      {130, "81 06"},  // Input Data, Variable, Relative (Pan)
      {132, "C0"},  // End Collection (physical)
      {133, "C0"},  // End Collection (application)
      {134, "05 01"},  // Usage Page Generic Desktop (0x01)
      {136, "09 02"},  // Usage Mouse (0x02)
      {138, "A1 01"},  // Collection Application
      {140, "85 03"},  // Report ID 3
      {142, "09 01"},  // Usage Pointer (0x01)
      {144, "A1 00"},  // Collection Physical
      {146, "05 09"},  // Usage Page Button (0x09)
      {148, "19 01"},  // Usage Minimum 1
      {150, "29 03"},  // Usage Maximum 3
      {152, "15 00"},  // Logical Minimum 0
      {154, "25 01"},  // Logical Maximum 1
      {156, "95 03"},  // Report Count 3
      {158, "75 01"},  // Report Size 1
      {160, "81 02"},  // Input Data, Variable, Absolute (button bits)
      {162, "95 01"},  // Report Count 1
      {164, "75 05"},  // Report Size 5
      {166, "81 01"},  // Input Constant (5 bits)
      {168, "05 01"},  // Usage Page Generic Desktop (0x01)
      {170, "09 30"},  // Usage X (0x30)
      {172, "09 31"},  // Usage Y (0x31)
      {174, "16 00 00"},  // Logical Minimum 0 (two-byte item)
      {177, "26 FF 7F"},  // Logical Maximum 32767 (two-byte item)
      {180, "75 10"},  // Report Size 16
      {182, "95 02"},  // Report Count 2
      {184, "81 02"},  // Input Data, Variable, Absolute (X, Y)
      {186, "C0"},  // End Collection (physical)
      {187, "C0"},  // End Collection (application)
      {188, "05 0C"},  // Usage Page Consumer (0x0C)
      {190, "09 01"},  // Usage Consumer Control (0x01)
      {192, "A1 01"},  // Collection Application
      {194, "85 04"},  // Report ID 4
      {196, "15 00"},  // Logical Minimum 0
      {198, "26 FF 03"},  // Logical Maximum 1023 (two-byte item)
      {201, "19 00"},  // Usage Minimum 0
      {203, "2A FF 03"},  // Usage Maximum 1023 (two-byte item)
      {206, "75 10"},  // Report Size 16
      {208, "95 01"},  // Report Count 1
      {210, "81 00"},  // Input Data, Array, Absolute (one usage slot)
      {212, "C0"},  // End Collection
  };
  const auto& descriptor = HIDReportMap::descriptor();
  std::size_t end = 0;
  for (const auto& item : items) {
    const std::size_t size = (std::string(item.bytes).size() + 1) / 3;
    ASSERT_EQ(item.offset, end);
    ASSERT_LE(item.offset + size, descriptor.size()) << item.offset;
    EXPECT_EQ(hexString({descriptor.data() + item.offset, size}), item.bytes) << "offset " << item.offset;
    end += size;
  }
  EXPECT_EQ(descriptor.size(), 213u);
  EXPECT_EQ(end, descriptor.size());
  EXPECT_EQ(&descriptor, &HIDReportMap::descriptor()) << "built once";
}

// A descriptor and the report constructors must not drift apart: the phone sizes each
// report from the descriptor, we size it from `length`.
TEST(HIDReportMap, DescriptorItemsDeclareEachReportsPayloadSize) {
  const auto layout = walk(parseItems(HIDReportMap::descriptor()));
  EXPECT_EQ(layout.depth, 0);
  EXPECT_EQ(layout.topLevelCollections, 4);

  std::map<std::uint32_t, std::uint32_t> expected;
  for (auto id : HIDReportIDs::allCases) expected[HIDReportIDs::rawValue(id)] = 8 * HIDReportIDs::length(id);
  EXPECT_EQ(layout.inputBits, expected);

  // Keyboard LEDs: five bits and three bits of padding, one byte from the phone.
  const std::map<std::uint32_t, std::uint32_t> outputs{{HIDReportIDs::rawValue(HIDReportID::keyboard), 8}};
  EXPECT_EQ(layout.outputBits, outputs);

  EXPECT_EQ(layout.absoluteAxisMaxima, (std::vector<std::int32_t>{HIDReportMap::absoluteMax}));
}

}  // namespace
}  // namespace vantel
