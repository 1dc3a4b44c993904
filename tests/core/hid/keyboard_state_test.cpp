#include "core/hid/keyboard_state.hpp"

#include <gtest/gtest.h>

#include "tests/core/hid/hid_test_support.hpp"

namespace vantel {
namespace {

TEST(KeyboardState, SetFollowsPressesAndReleases) {
  struct Step {
    std::uint8_t usage;
    bool down;
    bool changed;
    const char* report;  // after the step
  };
  const Step steps[] = {
      {0xE1, true, true, "02 00 00 00 00 00 00 00"},    // Left Shift
      {0xE1, true, false, "02 00 00 00 00 00 00 00"},   // already down
      {0xE7, true, true, "82 00 00 00 00 00 00 00"},    // Right GUI
      {0x00, true, false, "82 00 00 00 00 00 00 00"},   // usage 0 is never a key
      {0x00, false, false, "82 00 00 00 00 00 00 00"},
      {0x04, true, true, "82 00 04 00 00 00 00 00"},
      {0x04, true, false, "82 00 04 00 00 00 00 00"},   // no duplicates
      {0x05, true, true, "82 00 04 05 00 00 00 00"},
      {0x06, true, true, "82 00 04 05 06 00 00 00"},
      {0x05, false, true, "82 00 04 06 00 00 00 00"},   // the others keep their order
      {0x05, false, false, "82 00 04 06 00 00 00 00"},  // not down
      {0xE1, false, true, "80 00 04 06 00 00 00 00"},
      {0xE1, false, false, "80 00 04 06 00 00 00 00"},
      {0xE8, true, true, "80 00 04 06 E8 00 00 00"},    // just past the modifiers: a key
  };
  KeyboardState state;
  EXPECT_TRUE(state.isEmpty());
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    EXPECT_EQ(state.set(s.usage, s.down), s.changed) << "step " << i;
    EXPECT_EQ(hexString(state.report().bytes()), s.report) << "step " << i;
  }
  EXPECT_FALSE(state.isEmpty());
}

TEST(KeyboardState, ASeventhKeyPushesOutTheOldest) {
  KeyboardState state;
  for (std::uint8_t usage = 4; usage <= 10; ++usage) EXPECT_TRUE(state.set(usage, true));
  EXPECT_EQ(state.keys, (std::vector<std::uint8_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(hexString(state.report().bytes()), "00 00 05 06 07 08 09 0A");
  EXPECT_FALSE(state.set(4, false)) << "the pushed-out key is no longer down";
}

TEST(KeyboardState, ReleaseAllSaysWhetherAnythingWasDown) {
  KeyboardState state;
  EXPECT_FALSE(state.releaseAll());
  state.set(0xE0, true);
  EXPECT_TRUE(state.releaseAll());
  EXPECT_EQ(state, KeyboardState{});
  state.set(0x2C, true);
  EXPECT_TRUE(state.releaseAll());
  EXPECT_TRUE(state.isEmpty());
  EXPECT_FALSE(state.releaseAll());
}

TEST(KeyboardState, ModifierBitOnlyForTheEightModifierUsages) {
  for (unsigned usage = 0; usage <= 0xFF; ++usage) {
    const auto bit = KeyboardState::modifierBit(static_cast<std::uint8_t>(usage));
    if (usage >= 0xE0 && usage <= 0xE7) {
      EXPECT_EQ(bit, 1u << (usage - 0xE0)) << usage;
    } else {
      EXPECT_FALSE(bit) << usage;
    }
  }
}

}  // namespace
}  // namespace vantel
