#include "core/pairing/pairing_policy.hpp"

#include <gtest/gtest.h>

namespace vantel {
namespace {

const UUID phoneA = *UUID::parse("AAAAAAAA-0000-4000-8000-000000000001");
const UUID phoneB = *UUID::parse("BBBBBBBB-0000-4000-8000-000000000002");
const WallInstant t0{std::chrono::seconds(1'800'000'000)};

WallInstant at(double seconds) {
  return t0 + std::chrono::duration_cast<WallInstant::duration>(toDuration(seconds));
}

TEST(PairingPolicy, WindowIsOpenForExactly120Seconds) {
  PairingPolicy policy;
  EXPECT_FALSE(policy.isPairing(t0));
  policy.openWindow(t0);
  EXPECT_TRUE(policy.isPairing(t0));
  EXPECT_TRUE(policy.isPairing(at(119.9)));
  EXPECT_FALSE(policy.isPairing(at(120)));
  policy.openWindow(at(60));  // reopening restarts the full duration
  EXPECT_TRUE(policy.isPairing(at(179.9)));
  EXPECT_FALSE(policy.isPairing(at(180)));
  policy.closeWindow();
  EXPECT_FALSE(policy.isPairing(at(61)));
}

TEST(PairingPolicy, OneOpeningAdmitsAtMostOneNewCentral) {
  PairingPolicy policy;
  EXPECT_FALSE(policy.admit(phoneA, t0));  // window closed
  policy.openWindow(t0);
  EXPECT_TRUE(policy.admit(phoneA, at(1)));
  EXPECT_TRUE(policy.isTrusted(phoneA));
  EXPECT_FALSE(policy.isPairing(at(1)));
  EXPECT_FALSE(policy.admit(phoneB, at(1)));
  EXPECT_FALSE(policy.isTrusted(phoneB));
}

TEST(PairingPolicy, TrustedCentralLeavesWindowOpen) {
  PairingPolicy policy({phoneA});
  EXPECT_TRUE(policy.admit(phoneA, t0));
  policy.openWindow(t0);
  EXPECT_TRUE(policy.admit(phoneA, at(5)));
  EXPECT_TRUE(policy.isPairing(at(5)));
}

TEST(PairingPolicy, WindowReachingItsEndAdmitsNobody) {
  PairingPolicy policy;
  policy.openWindow(t0);
  EXPECT_FALSE(policy.admit(phoneA, at(120)));
  EXPECT_TRUE(policy.trusted().empty());
}

TEST(PairingPolicy, ForgetAllClearsTrustAndWindow) {
  PairingPolicy policy({phoneA, phoneB});
  policy.openWindow(t0);
  policy.forgetAll();
  EXPECT_EQ(policy, PairingPolicy());
  EXPECT_FALSE(policy.shouldAdvertise(false, t0));
}

TEST(PairingPolicy, AdvertisingRule) {
  struct Case {
    bool trusts;
    bool window;
    bool connectedTrusted;
    bool advertise;
  };
  const Case cases[] = {
      {false, false, false, false}, {false, true, false, true},  {true, false, false, true},
      {true, false, true, false},   {true, true, true, true},    {false, true, true, true},
  };
  for (const auto& c : cases) {
    PairingPolicy policy(c.trusts ? std::set<UUID>{phoneA} : std::set<UUID>{});
    if (c.window) policy.openWindow(t0);
    EXPECT_EQ(policy.shouldAdvertise(c.connectedTrusted, at(1)), c.advertise)
        << c.trusts << c.window << c.connectedTrusted;
  }
}

}  // namespace
}  // namespace vantel
