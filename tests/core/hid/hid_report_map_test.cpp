#include "core/hid/hid_report_map.hpp"

#include <gtest/gtest.h>

#include <map>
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

TEST(HIDReportMap, SizeFirstBytesAndLastItems) {
  const auto& descriptor = HIDReportMap::descriptor();
  ASSERT_EQ(descriptor.size(), 213u);
  EXPECT_EQ(hexString({descriptor.data(), 8}), "05 01 09 06 A1 01 85 01");
  const auto items = parseItems(descriptor);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(hexString({descriptor.data() + items[items.size() - 2].offset, 3}), "81 00 C0");
  EXPECT_EQ(&descriptor, &HIDReportMap::descriptor()) << "built once";
}

TEST(HIDReportMap, CollectionsStartWhereTheirReportIDsSay) {
  const auto& descriptor = HIDReportMap::descriptor();
  struct Case {
    std::size_t offset;
    const char* head;  // usage page, usage, collection, report ID
  };
  const Case cases[] = {{0, "05 01 09 06 A1 01 85 01"},
                        {65, "05 01 09 02 A1 01 85 02"},
                        {134, "05 01 09 02 A1 01 85 03"},
                        {188, "05 0C 09 01 A1 01 85 04"}};
  for (const auto& c : cases) {
    EXPECT_EQ(hexString({descriptor.data() + c.offset, 8}), c.head) << c.offset;
    if (c.offset > 0) {
      EXPECT_EQ(descriptor[c.offset - 1], 0xC0) << c.offset;
    }
  }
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
