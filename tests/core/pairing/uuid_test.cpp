#include "core/pairing/uuid.hpp"

#include <gtest/gtest.h>

namespace vantel {
namespace {

TEST(UUID, ParsesEitherCaseAndPrintsCanonicalUpperCase) {
  const auto lower = UUID::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
  const auto upper = UUID::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(lower->uuidString(), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
  EXPECT_EQ(lower->bytes()[0], 0x0A);
  EXPECT_EQ(lower->bytes()[15], 0xF9);
}

TEST(UUID, RejectsMalformedTexts) {
  for (const char* text : {"", "not a uuid", "0A1B2C3D4E5F607182 93A4B5C6D7E8F9",
                           "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90",
                           "0A1B2C3D-4E5F-6071-8293_A4B5C6D7E8F9", "GA1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                           "{A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}) {
    EXPECT_FALSE(UUID::parse(text)) << text;
  }
}

TEST(UUID, OrdersLikeItsText) {
  const auto a = *UUID::parse("00000000-0000-0000-0000-0000000000FF");
  const auto b = *UUID::parse("00000000-0000-0000-0000-000000000100");
  EXPECT_LT(a, b);
  EXPECT_LT(a.uuidString(), b.uuidString());
}

}  // namespace
}  // namespace vantel
