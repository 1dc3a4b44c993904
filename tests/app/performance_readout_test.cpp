#include "app/performance_readout.hpp"

#include <gtest/gtest.h>

namespace vantel {
namespace {

TEST(PerformanceReadout, SaysTheRateAndTheDecodersCountsTheFrenchWay) {
  struct Case {
    double fps;
    std::optional<DecodingStats> decoding;
    std::string expected;
  };
  const Case cases[] = {
      {59.96, std::nullopt, "60,0 images/s"},
      {0, std::nullopt, "0,0 images/s"},
      {59.84,
       DecodingStats{.received = 1234567, .decoded = 1234560, .skipped = 7, .mostQueued = 3},
       "59,8 images/s · file d'attente max 3\nreçues 1\u202F234\u202F567 · décodées 1\u202F234\u202F560 · sautées 7\n"
       "pertes 0 · décrochages 0"},
      {12.5,
       DecodingStats{.received = 999, .decoded = 900, .skipped = 99, .losses = 1, .fellBehind = 2, .mostQueued = 30,
                     .waitingForKeyFrame = true},
       "12,5 images/s · file d'attente max 30\nreçues 999 · décodées 900 · sautées 99\n"
       "pertes 1 · décrochages 2 · en attente d'une image clé"},
  };
  for (const auto& c : cases) EXPECT_EQ(PerformanceReadout::text(c.fps, c.decoding), c.expected);
}

}  // namespace
}  // namespace vantel
