#include "app/device_screen_view.hpp"

#include <gtest/gtest.h>

#include "core/input/mac_modifier_flags.hpp"
#include "tests/app/recording_screen_target.hpp"

namespace vantel {
namespace {

using Calls = std::vector<std::string>;
using Type = MacKeyEvent::Type;

// A 300 x 400 view showing a 1000 x 2000 video: the picture is 200 x 400 points from x = 50,
// with black bands on either side; the device is 300 x 600 points (1.5 per view point).
class DeviceScreenViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.setTarget(target);
    view.setViewSize({300, 400});
    loop.advance(10);  // event times well after the start of the clock
  }

  double now() const { return toSeconds(loop.now().time_since_epoch()); }
  ScreenPointerEvent at(double x, double y) const { return {{x, y}, now()}; }
  ScreenScrollEvent wheel(double x, double y, double dy, bool precise) const {
    return {{x, y}, now(), 0, dy, precise};
  }
  Calls take() { return std::exchange(target->calls, {}); }

  ManualLoop loop;
  std::shared_ptr<RecordingScreenTarget> target = std::make_shared<RecordingScreenTarget>(loop);
  DeviceScreenView view{loop};
};

TEST_F(DeviceScreenViewTest, MovesAreThrottledKeepingTheLatestPosition) {
  view.mouseMoved(at(150, 200));  // long after the last move: at once
  loop.advance(0.005);
  view.mouseMoved(at(100, 100));  // waits 1/60 s
  loop.advance(0.005);
  view.mouseMoved(at(250, 400));  // replaces the waiting move
  loop.advance(1.0 / 60 - 0.001);
  EXPECT_EQ(take(), (Calls{"hover (0.5,0.5) @10"}));
  loop.advance(0.001);
  EXPECT_EQ(take(), (Calls{"hover (1,1) @10.03"}));

  // The delayed send counts as the last move: the next one within 1/60 s waits again.
  loop.advance(0.01);
  view.mouseMoved(at(150, 200));
  EXPECT_EQ(take(), Calls{});
  loop.advance(1.0 / 60);
  EXPECT_EQ(take(), (Calls{"hover (0.5,0.5) @10.05"}));
}

TEST_F(DeviceScreenViewTest, BluetoothPressFollowsThePointerAndClampsToThePicture) {
  view.mouseMoved(at(50, 0));
  loop.advance(0.005);
  view.mouseMoved(at(100, 100));  // waiting when the button goes down: never sent
  view.mouseDown(at(150, 200));
  view.mouseMoved(at(120, 200));  // no hover while pressed
  loop.advance(0.1);
  view.mouseDragged(at(400, -50));  // off the picture: held at its corner
  loop.advance(0.005);
  view.mouseDragged(at(100, 100));  // waiting when the button comes up: never sent
  loop.advance(0.005);
  view.mouseUp(at(400, -50));
  loop.advance(1);
  view.mouseDragged(at(150, 200));  // not pressed any more
  EXPECT_EQ(take(), (Calls{"hover (0,0) @10", "down (0.5,0.5) @10.01", "drag (1,0) @10.11", "up (1,0) @10.12"}));
  EXPECT_FALSE(view.liveTouching());
}

TEST_F(DeviceScreenViewTest, PressInTheBlackBandsSendsNothingOnEitherChannel) {
  for (ControlMode mode : {ControlMode::bluetooth, ControlMode::webDriverAgent}) {
    target->channel = mode;
    view.mouseDown(at(20, 100));
    loop.advance(0.3);
    view.mouseDragged(at(150, 200));
    view.mouseUp(at(150, 200));
    view.mouseMoved(at(290, 10));
    view.scrollWheel(wheel(20, 100, 3, false));
    loop.advance(1);
    EXPECT_EQ(take(), Calls{}) << ControlModes::rawValue(mode);
  }
}

TEST_F(DeviceScreenViewTest, WebDriverAgentPressesAreClassifiedInDevicePoints) {
  struct Move {
    double after;
    CGPoint to;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    double upAfter;
    CGPoint up;
    std::string expected;
  };
  const Case cases[] = {
      {"small move, quick: tap at the press point", {{0.1, {154, 200}}}, 0.2, {154, 200}, "tap (150,300)"},
      {"held in place: long press", {}, 0.8, {152, 200}, "longPress 0.8 (150,300)"},
      {"moved 30 points: drag pressed until the first move of 6",
       {{0.1, {153, 200}}, {0.3, {160, 200}}, {0.5, {180, 200}}},
       0.6,
       {180, 200},
       "wdaDrag (150,300) to (195,300) press 0.3"},
      {"moved at once: the press is at least 0.05 s", {{0.01, {180, 200}}}, 0.2, {180, 200},
       "wdaDrag (150,300) to (195,300) press 0.05"},
      {"moved after 3 s: the press is at most 2 s", {{3, {180, 200}}}, 3.1, {180, 200},
       "wdaDrag (150,300) to (195,300) press 2"},
      {"released beyond the picture: the end is held at its edge", {{0.1, {400, 200}}}, 0.2, {400, 200},
       "wdaDrag (150,300) to (300,300) press 0.1"},
  };
  target->channel = ControlMode::webDriverAgent;
  for (const Case& c : cases) {
    view.mouseDown(at(150, 200));
    double elapsed = 0;
    for (const Move& move : c.moves) {
      loop.advance(move.after - elapsed);
      elapsed = move.after;
      view.mouseDragged(at(move.to.x, move.to.y));
    }
    loop.advance(c.upAfter - elapsed);
    view.mouseUp(at(c.up.x, c.up.y));
    const Calls calls = take();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].substr(0, calls[0].find(" @")), c.expected) << c.name;
  }
}

TEST_F(DeviceScreenViewTest, WebDriverAgentPressNeedsTheDeviceSize) {
  target->channel = ControlMode::webDriverAgent;
  target->device = {0, 0};
  view.mouseDown(at(150, 200));
  target->device = {300, 600};  // known by the release, but the press was never recorded
  view.mouseUp(at(150, 200));
  EXPECT_EQ(take(), Calls{});
}

TEST_F(DeviceScreenViewTest, WebDriverAgentScrollBurstBecomesOneDrag) {
  target->channel = ControlMode::webDriverAgent;
  view.scrollWheel(wheel(150, 200, 1, false));
  loop.advance(0.03);
  view.scrollWheel(wheel(150, 200, 1, false));
  loop.advance(0.03);
  view.scrollWheel(wheel(150, 200, 1, false));
  loop.advance(0.119);
  EXPECT_EQ(take(), Calls{});
  loop.advance(0.001);
  // 3 notches x 12 points x 1.5 device points per view point.
  EXPECT_EQ(take(), (Calls{"wdaDrag (150,300) to (150,354) press 0.05 @10.18"}));

  // Precise deltas are points; the anchor is where the last event happened.
  view.scrollWheel(wheel(150, 200, -10, true));
  view.scrollWheel(wheel(50, 0, -10, true));
  loop.advance(0.12);
  EXPECT_EQ(take(), (Calls{"wdaDrag (0,0) to (1,1) press 0.05 @10.3"}));

  // No device size yet: nothing is gathered.
  target->device = {0, 0};
  view.scrollWheel(wheel(150, 200, 5, false));
  target->device = {300, 600};
  loop.advance(1);
  EXPECT_EQ(take(), Calls{});
}

TEST_F(DeviceScreenViewTest, BluetoothScrollGoesStraightToTheSession) {
  view.scrollWheel(wheel(150, 200, -2.5, true));
  view.scrollWheel(wheel(150, 200, 1, false));
  EXPECT_EQ(take(), (Calls{"scroll 0 -2.5 precise @10", "scroll 0 1 lines @10"}));
}

TEST_F(DeviceScreenViewTest, KeysOnTheBluetoothChannel) {
  constexpr std::uint64_t command = MacModifierFlags::commandMask | 0x0008;
  struct Case {
    const char* name;
    MacKeyEvent event;
    bool iso;
    bool taken;
    Calls calls;
  };
  const Case cases[] = {
      {"key down", {Type::keyDown, 0, 0, "a", false}, false, true, {"key 0x04 down @10"}},
      {"repeat", {Type::keyDown, 0, 0, "a", true}, false, true, {}},
      {"key up", {Type::keyUp, 0, 0, "a", false}, false, true, {"key 0x04 up @10"}},
      {"with Command: a tap", {Type::keyDown, 8, command, "c", false}, false, true, {"keyTap 0x06 @10"}},
      {"no usage", {Type::keyDown, 52, 0, {}, false}, false, true, {}},
      {"ISO keyboard swaps key 10", {Type::keyDown, 10, 0, "§", false}, true, true, {"key 0x35 down @10"}},
      {"modifier change",
       {Type::flagsChanged, 55, command, {}, false},
       false,
       true,
       {"modifiers 55 " + std::to_string(command) + " @10"}},
  };
  for (const Case& c : cases) {
    target->iso = c.iso;
    bool taken = false;
    switch (c.event.type) {
      case Type::keyDown: taken = view.keyDown(c.event); break;
      case Type::keyUp: taken = view.keyUp(c.event); break;
      case Type::flagsChanged: taken = view.flagsChanged(c.event); break;
    }
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(take(), c.calls) << c.name;
  }
}

TEST_F(DeviceScreenViewTest, CommandShortcutsOutsideTheReservedSetGoToThePhoneOnce) {
  constexpr std::uint64_t command = MacModifierFlags::commandMask | 0x0008;
  for (const char* reserved : {"q", "w", ",", "m", "h", "l", "s", "r"}) {
    EXPECT_FALSE(view.keyEquivalent({Type::keyDown, 12, command, reserved, false, reserved})) << reserved;
  }
  EXPECT_EQ(take(), Calls{});

  EXPECT_TRUE(view.keyEquivalent({Type::keyDown, 8, command, "\x03", false, "c"}));
  EXPECT_TRUE(view.keyEquivalent({Type::keyDown, 8, command, "\x03", true, "c"}));  // held: no repeats
  EXPECT_EQ(take(), (Calls{"keyTap 0x06 @10"}));

  // Not a Command combination, or not on this channel: the standard handling.
  EXPECT_FALSE(view.keyEquivalent({Type::keyDown, 8, 0, "c", false, "c"}));
  target->channel = ControlMode::webDriverAgent;
  EXPECT_FALSE(view.keyEquivalent({Type::keyDown, 8, command, "\x03", false, "c"}));
  EXPECT_EQ(take(), Calls{});
}

// Command+Shift+V pastes this computer's text and stays with the application; Command+V is
// the phone's own paste. While a paste runs, Escape stops it on either channel and never
// reaches the phone; otherwise it is an ordinary key.
TEST_F(DeviceScreenViewTest, PasteShortcutStaysHereAndEscapeStopsAPaste) {
  constexpr std::uint64_t command = MacModifierFlags::commandMask | 0x0008;
  constexpr std::uint64_t commandShift = command | MacModifierFlags::shiftMask | 0x0002;
  EXPECT_FALSE(view.keyEquivalent({Type::keyDown, 9, commandShift, "\x16", false, "v"}));
  EXPECT_TRUE(view.keyEquivalent({Type::keyDown, 9, command, "\x16", false, "v"}));
  EXPECT_EQ(take(), (Calls{"keyTap 0x19 @10"}));

  const MacKeyEvent escape{Type::keyDown, 53, 0, "\x1B", false};
  EXPECT_TRUE(view.keyDown(escape));
  EXPECT_EQ(take(), (Calls{"key 0x29 down @10"}));
  target->pasteRunning = true;
  for (const auto channel : {ControlMode::bluetooth, ControlMode::webDriverAgent}) {
    target->channel = channel;
    EXPECT_TRUE(view.keyDown(escape));
    EXPECT_EQ(take(), (Calls{"stopPaste @10"}));
  }
}

TEST_F(DeviceScreenViewTest, TypedTextOnTheWebDriverAgentChannel) {
  target->channel = ControlMode::webDriverAgent;
  EXPECT_TRUE(view.keyDown({Type::keyDown, 0, 0, "a", false}));
  EXPECT_EQ(take(), (Calls{"text a @10"}));

  target->ready = false;  // lost, not queued
  EXPECT_TRUE(view.keyDown({Type::keyDown, 0, 0, "b", false}));
  target->ready = true;
  EXPECT_EQ(take(), Calls{});

  // Shortcuts type nothing and go on to the application, as do releases and modifiers.
  EXPECT_FALSE(view.keyDown({Type::keyDown, 8, MacModifierFlags::commandMask, "c", false}));
  EXPECT_FALSE(view.keyUp({Type::keyUp, 0, 0, "a", false}));
  EXPECT_FALSE(view.flagsChanged({Type::flagsChanged, 56, 0x20002, {}, false}));
  EXPECT_EQ(take(), Calls{});
}

TEST_F(DeviceScreenViewTest, FocusLossDuringADragReleasesEverything) {
  view.mouseDown(at(150, 200));
  view.mouseDragged(at(160, 200));
  loop.advance(0.005);
  view.mouseDragged(at(170, 200));  // waiting when the focus goes
  view.focusLost();
  loop.advance(1);
  view.mouseDragged(at(180, 200));
  view.mouseUp(at(180, 200));
  EXPECT_EQ(take(), (Calls{"down (0.5,0.5) @10", "drag (0.55,0.5) @10", "resetWheel @10.01", "releaseAll @10.01"}));

  target->channel = ControlMode::webDriverAgent;  // nothing is held on the phone there
  view.focusLost();
  EXPECT_EQ(take(), (Calls{"resetWheel @11.01"}));
}

TEST_F(DeviceScreenViewTest, ForbiddenCursorOnlyWhileBluetoothControlIsNotReady) {
  struct Case {
    ControlMode mode;
    bool ready;
    bool demo;
    bool forbidden;
  };
  const Case cases[] = {
      {ControlMode::bluetooth, false, false, true},
      {ControlMode::bluetooth, true, false, false},
      {ControlMode::bluetooth, false, true, false},
      {ControlMode::webDriverAgent, false, false, false},
  };
  for (const Case& c : cases) {
    target->channel = c.mode;
    target->ready = c.ready;
    target->demo = c.demo;
    EXPECT_EQ(view.showsForbiddenCursor(), c.forbidden) << ControlModes::rawValue(c.mode) << c.ready << c.demo;
  }
}

TEST_F(DeviceScreenViewTest, EnteringTellsOnlyTheBluetoothSession) {
  view.mouseEntered();
  target->channel = ControlMode::webDriverAgent;
  view.mouseEntered();
  EXPECT_EQ(take(), (Calls{"entered @10"}));
}

TEST_F(DeviceScreenViewTest, NothingHappensOnceTheSessionIsGone) {
  view.mouseMoved(at(150, 200));
  loop.advance(0.005);
  view.mouseMoved(at(160, 200));  // waiting
  take();
  auto calls = target;  // keeps the log readable
  view.setTarget({});
  loop.advance(1);
  view.mouseDown(at(150, 200));
  view.focusLost();
  EXPECT_FALSE(view.keyDown({Type::keyDown, 0, 0, "a", false}));
  EXPECT_FALSE(view.showsForbiddenCursor());
  EXPECT_EQ(calls->calls, Calls{});
}

}  // namespace
}  // namespace vantel
