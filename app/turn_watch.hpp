#pragma once
// Notices the phone turning from one landscape to the other. Both give frames of the same
// size, so the video size says nothing, yet the pointer's axes turn by half a turn. While
// the phone turns, the whole picture changes; then it holds still again. A picture that
// settles after such a change asks for a calibration run.
//
// The user's own input changes the whole picture too (a tap opening an app, a scrolled list,
// the home button), and a run after each would send the pointer round the probes all the
// time. Yet the user may turn the phone right after a tap, or with the button held. A change
// that input may have caused counts as a turn when it looks like one: the picture came back
// to one it had left (the same screen, or that screen turned by half a turn), or it kept
// changing over several samples, as a turn's animation does. Either costs one run; a missed
// turn sends every later click to the mirror point.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/orientation/luma_grid.hpp"

namespace vantel {

class TurnWatch {
 public:
  // A cell has changed when its grey level moved by more than this.
  static constexpr int cellChange = 16;
  // Share of changed cells that makes a whole-screen change, and that still counts as a
  // picture holding still (the pointer, a clock).
  static constexpr double wholeChange = 0.5;
  static constexpr double stillChange = 0.03;
  // Share of changed cells within which a settled picture is the one it left (the pointer
  // may have moved to the mirror point).
  static constexpr double samePicture = 0.1;
  // Still samples in a row that make a settled picture: one alone may be a frame seen twice.
  static constexpr int stillSamples = 2;
  // Samples after a whole-screen change within which the picture must settle; a picture
  // that keeps moving (a video) is not a turn.
  static constexpr int settleSamples = 15;
  // Whole-screen changes in one go that may be a turn's animation even after input.
  static constexpr int animatedChanges = 3;

  // The share of cells that differ by more than `cellChange`; 1 for grids of different sizes.
  static double changedShare(const LumaGrid& before, const LumaGrid& after);
  // The grid turned by half a turn.
  static LumaGrid halfTurned(const LumaGrid& grid);

  // Takes the next sample. True when it settles the picture after a whole-screen change that
  // may have been a turn. `quiet` false: input was sent a moment ago, so the change may be
  // the input's own.
  bool sample(LumaGrid grid, bool quiet = true);
  // A whole-screen change was seen and the picture has not settled yet.
  bool turning() const { return changed_; }
  // Forgets everything: the next sample is the new reference.
  void reset();

 private:
  bool cameBack(const LumaGrid& settled) const;

  std::optional<LumaGrid> previous_;
  bool changed_ = false;
  int still_ = 0;
  int age_ = 0;
  bool movingPicture_ = false;
  // Since the change began: input seen, whole-screen changes in a row at most, and the
  // pictures each change left.
  bool input_ = false;
  int changes_ = 0;
  int run_ = 0;
  std::vector<LumaGrid> left_;
};

}  // namespace vantel
