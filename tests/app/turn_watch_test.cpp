#include "app/turn_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantel {
namespace {

// An 8 x 4 picture: `a` for a flat screen, digits for a flat grey of that tenth, `p` for the
// flat screen with a pointer (two cells) lit, `w` for the same picture twice as wide.
LumaGrid picture(char kind) {
  if (kind == 'w') return LumaGrid(16, 4, std::vector<std::uint8_t>(64, 40));
  std::vector<std::uint8_t> cells(32, 40);
  if (kind >= '0' && kind <= '9') cells.assign(32, static_cast<std::uint8_t>(25 * (kind - '0')));
  if (kind == 'p') cells[9] = cells[10] = 230;
  // `h`, and `u` the same picture turned by half a turn: a bright top-left quarter, then
  // bottom-right.
  if (kind == 'h' || kind == 'u') {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool topLeft = i % 8 < 4 && i / 8 < 2;
      const bool bottomRight = i % 8 >= 4 && i / 8 >= 2;
      if (kind == 'h' ? topLeft : bottomRight) cells[i] = 200;
    }
  }
  return LumaGrid(8, 4, std::move(cells));
}

TEST(TurnWatch, SettlesOnlyAfterAWholeScreenChangeThenAStillPicture) {
  struct Case {
    const char* what;
    std::string samples;  // one picture per sample; `!` marks a sample taken soon after input
    std::string expected;  // `T` where the watch reports a turn
  };
  const Case cases[] = {
      {"turn, then still", "a6aaaa", "....T."},
      {"a turn that animates over several samples", "a468aaa", "......T"},
      {"one still sample in the animation is a frame seen twice", "a44aaa", ".....T"},
      {"the pointer moving is not a turn", "apapap", "......"},
      {"the picture input changed", "a!6!6!666", "......"},
      {"input while it settles: the picture came back, a turn", "a6!aaa", "....T"},
      // After input, a change that looks like a turn is one: the screen left and back (the
      // same screen, or half turned), or an animation over several samples.
      {"a tap opens an app, then the phone turns", "a!6!1!2!3!4!6!6!6", "........T"},
      {"the turn starts before the app is seen", "a!1!2!3!4!6!6!6", ".......T"},
      {"the phone turns soon after a tap", "a!6!6!6!1!2!6!6!6", "........T"},
      {"the picture comes back half turned", "h!6!u!u!u", "....T"},
      {"an app opens, then another", "a!6!6!6!9!9!9", "......."},
      {"an app opens in two steps", "a!3!6!6!6", "....."},
      {"a new size is reported by the video size", "awwww", "....."},
      {"a picture that never settles is not a turn", "a3737373737373737373aaa", "......................."},
      {"a moving picture that holds still, then turns", "a373737373737373737aa6aaa", "........................T"},
  };
  for (const auto& c : cases) {
    TurnWatch watch;
    std::string seen;
    bool quiet = true;
    for (const char kind : std::string(c.samples)) {
      if (kind == '!') {
        quiet = false;
        continue;
      }
      seen += watch.sample(picture(kind), quiet) ? 'T' : '.';
      quiet = true;
    }
    EXPECT_EQ(seen, std::string(c.expected)) << c.what;
  }
}

TEST(TurnWatch, TurningLastsFromTheChangeUntilItSettlesOrIsForgotten) {
  TurnWatch watch;
  watch.sample(picture('a'));
  EXPECT_FALSE(watch.turning());
  watch.sample(picture('6'));
  EXPECT_TRUE(watch.turning());
  watch.reset();
  EXPECT_FALSE(watch.turning());
  EXPECT_FALSE(watch.sample(picture('a')));  // a new reference, not a change
  EXPECT_FALSE(watch.sample(picture('a')));
  EXPECT_FALSE(watch.turning());
}

TEST(TurnWatch, ChangedShareCountsCellsBeyondTheThreshold) {
  EXPECT_DOUBLE_EQ(TurnWatch::changedShare(picture('a'), picture('a')), 0);
  EXPECT_DOUBLE_EQ(TurnWatch::changedShare(picture('a'), picture('p')), 2.0 / 32);
  EXPECT_DOUBLE_EQ(TurnWatch::changedShare(picture('a'), picture('6')), 1);
  EXPECT_DOUBLE_EQ(TurnWatch::changedShare(picture('a'), picture('w')), 1);
  // 40 against 50: within the threshold, as a slow fade or video noise would be.
  EXPECT_DOUBLE_EQ(TurnWatch::changedShare(picture('a'), picture('2')), 0);
}

}  // namespace
}  // namespace vantel
