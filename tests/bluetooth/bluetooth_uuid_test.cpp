#include "bluetooth/bluetooth_uuid.hpp"

#include <gtest/gtest.h>

namespace vantel {
namespace {

TEST(BluetoothUUID, ShortAndFullFormsAreTheSameValue) {
  const auto full = BluetoothUUID::parse("00001812-0000-1000-8000-00805F9B34FB");
  const auto shortForm = BluetoothUUID::parse("1812");
  ASSERT_TRUE(full && shortForm);
  EXPECT_EQ(*full, *shortForm);
  EXPECT_EQ(*full, BluetoothUUID::fromShort(0x1812));
  EXPECT_EQ(full->uuidString(), "1812");
  EXPECT_EQ(BluetoothUUID::fromShort(0x2a4d).uuidString(), "2A4D");
}

TEST(BluetoothUUID, OffTheBaseKeepsItsFullText) {
  const auto custom = BluetoothUUID::parse("12345678-0000-1000-8000-00805F9B34FB");
  ASSERT_TRUE(custom);
  EXPECT_FALSE(custom->shortForm());
  EXPECT_EQ(custom->uuidString(), "12345678-0000-1000-8000-00805F9B34FB");
  for (const char* bad : {"", "12G4", "123", "12345"}) EXPECT_FALSE(BluetoothUUID::parse(bad)) << bad;
}

}  // namespace
}  // namespace vantel
