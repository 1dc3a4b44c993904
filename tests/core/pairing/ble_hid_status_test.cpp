#include "core/pairing/ble_hid_status.hpp"

#include <gtest/gtest.h>

namespace vantel {
namespace {

using State = BLEHIDStatus::State;

TEST(BLEHIDStatus, StartsAllZero) {
  const BLEHIDStatus status;
  EXPECT_EQ(status.state, State::starting());
  EXPECT_FALSE(status.advertising || status.pairing);
  EXPECT_EQ(status.connected + status.trustedCount + status.pairedEvents + status.untrusted, 0);
}

TEST(BLEHIDStatus, CanSendOnlyWhenReadyAndConnected) {
  BLEHIDStatus status;
  status.connected = 1;
  EXPECT_FALSE(status.canSend());  // starting
  status.state = State::ready();
  EXPECT_TRUE(status.canSend());
  status.connected = 0;
  EXPECT_FALSE(status.canSend());
}

TEST(BLEHIDStatus, FailedStatesCompareByText) {
  EXPECT_EQ(State::failed("a"), State::failed("a"));
  EXPECT_NE(State::failed("a"), State::failed("b"));
  EXPECT_NE(State::failed(""), State::starting());
  EXPECT_NE(State::poweredOff(), State::unsupported());
  EXPECT_EQ(State::failed("x").failureText(), "x");
}

}  // namespace
}  // namespace vantel
