#include "core/hid/hid_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "tests/core/hid/hid_test_support.hpp"

namespace vantel {
namespace {

TEST(HIDReportID, RawValuesLengthsAndOrder) {
  struct Case {
    HIDReportID id;
    std::uint8_t raw;
    std::size_t length;
  };
  const Case cases[] = {{HIDReportID::keyboard, 1, 8},
                        {HIDReportID::mouse, 2, 5},
                        {HIDReportID::absolutePointer, 3, 5},
                        {HIDReportID::consumer, 4, 2}};
  ASSERT_EQ(HIDReportIDs::allCases.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(HIDReportIDs::allCases[i], c.id) << i;
    EXPECT_EQ(HIDReportIDs::rawValue(c.id), c.raw);
    EXPECT_EQ(HIDReportIDs::length(c.id), c.length);
    EXPECT_EQ(HIDReportIDs::fromRawValue(c.raw), c.id);
    EXPECT_LE(c.length, HIDReportIDs::maxLength);
  }
  for (unsigned raw : {0u, 5u, 6u, 0x85u, 0xFFu}) {
    EXPECT_FALSE(HIDReportIDs::fromRawValue(static_cast<std::uint8_t>(raw))) << raw;
  }
  std::unordered_set<HIDReportID> keys(HIDReportIDs::allCases.begin(), HIDReportIDs::allCases.end());
  EXPECT_EQ(keys.size(), 4u);
}

TEST(ConsumerUsage, RawValuesRoundTripAndOthersAreNone) {
  EXPECT_EQ(ConsumerUsages::rawValue(ConsumerUsage::home), 0x0223);
  EXPECT_EQ(ConsumerUsages::rawValue(ConsumerUsage::power), 0x0030);
  EXPECT_EQ(ConsumerUsages::rawValue(ConsumerUsage::volumeUp), 0x00E9);
  EXPECT_EQ(ConsumerUsages::rawValue(ConsumerUsage::volumeDown), 0x00EA);
  for (auto usage : ConsumerUsages::allCases) {
    EXPECT_EQ(ConsumerUsages::fromRawValue(ConsumerUsages::rawValue(usage)), usage);
  }
  for (std::uint16_t raw : {0x0000, 0x00E8, 0x0222, 0x2302, 0xFFFF}) {
    EXPECT_FALSE(ConsumerUsages::fromRawValue(raw)) << raw;
  }
}

TEST(HIDReport, ConstructorsLayOutPayloadsByteForByte) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  const auto inf = std::numeric_limits<double>::infinity();
  const std::uint8_t sevenKeys[] = {4, 5, 6, 7, 8, 9, 10};
  const std::uint8_t twoKeys[] = {0x28, 0x04};
  struct Case {
    const char* what;
    HIDReport report;
    HIDReportID id;
    const char* bytes;
  };
  const Case cases[] = {
      {"keyboard, seventh key dropped", HIDReport::keyboard(0x02, sevenKeys), HIDReportID::keyboard,
       "02 00 04 05 06 07 08 09"},
      {"keyboard, nothing down", HIDReport::keyboard(0, {}), HIDReportID::keyboard, "00 00 00 00 00 00 00 00"},
      {"keyboard, zero-filled", HIDReport::keyboard(0x81, twoKeys), HIDReportID::keyboard,
       "81 00 28 04 00 00 00 00"},
      {"mouse, masked and clamped", HIDReport::mouse(0xFF, -200, 300, -128, 5), HIDReportID::mouse,
       "07 81 7F 81 05"},
      {"mouse, bounds kept", HIDReport::mouse(0x01, -127, 127, -1, 0), HIDReportID::mouse, "01 81 7F FF 00"},
      {"mouse, machine-width extremes", HIDReport::mouse(0, INT64_MIN, INT64_MAX, 0, -3), HIDReportID::mouse,
       "00 81 7F 00 FD"},
      {"pointer, half rounds away from zero", HIDReport::pointer(0.5, 1.0, 0), HIDReportID::absolutePointer,
       "00 00 40 FF 7F"},
      {"pointer, quarter points", HIDReport::pointer(0.25, 0.75, 1), HIDReportID::absolutePointer,
       "01 00 20 FF 5F"},
      {"pointer, beyond the edge", HIDReport::pointer(1.7, 1e300, 0xFA), HIDReportID::absolutePointer,
       "02 FF 7F FF 7F"},
      {"pointer, negative and zero", HIDReport::pointer(-0.3, 0.0, 0), HIDReportID::absolutePointer,
       "00 00 00 00 00"},
      {"pointer, not finite", HIDReport::pointer(nan, inf, 0), HIDReportID::absolutePointer, "00 00 00 00 00"},
      {"pointer, minus infinity and tiny", HIDReport::pointer(-inf, 1e-9, 0), HIDReportID::absolutePointer,
       "00 00 00 00 00"},
      {"consumer, home", HIDReport::consumer(ConsumerUsage::home), HIDReportID::consumer, "23 02"},
      {"consumer, volume down", HIDReport::consumer(ConsumerUsage::volumeDown), HIDReportID::consumer, "EA 00"},
      {"consumer, raw usage", HIDReport::consumer(std::uint16_t{0x03FF}), HIDReportID::consumer, "FF 03"},
      {"consumer, released", HIDReport::consumer(std::uint16_t{0}), HIDReportID::consumer, "00 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.report.id(), c.id) << c.what;
    EXPECT_EQ(hexString(c.report.bytes()), c.bytes) << c.what;
  }
}

TEST(HIDReport, EqualityComparesKindAndEveryByte) {
  const auto a = report(HIDReportID::mouse, "01 00 00 00 00");
  EXPECT_EQ(a, HIDReport::mouse(1, 0, 0, 0, 0));
  EXPECT_NE(a, HIDReport::mouse(1, 0, 0, 0, 1));
  EXPECT_NE(a, report(HIDReportID::absolutePointer, "01 00 00 00 00"));
  EXPECT_EQ(HIDReport(HIDReportID::consumer, {0x23, 0x02}), HIDReport::consumer(ConsumerUsage::home));
}

TEST(HIDReportDeathTest, APayloadOfTheWrongLengthStopsTheProgram) {
  EXPECT_DEATH(report(HIDReportID::keyboard, "00 00 00 00 00"), "report ID 1 takes 8 payload bytes, not 5");
  EXPECT_DEATH(report(HIDReportID::consumer, ""), "report ID 4 takes 2 payload bytes, not 0");
  EXPECT_DEATH(report(HIDReportID::mouse, "00 00 00 00 00 00 00 00 00"), "not 9");
}

}  // namespace
}  // namespace vantel
