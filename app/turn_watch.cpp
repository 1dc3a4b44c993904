#include "app/turn_watch.hpp"

#include <algorithm>
#include <cstdlib>

namespace vantel {

double TurnWatch::changedShare(const LumaGrid& before, const LumaGrid& after) {
  if (before.width != after.width || before.height != after.height || before.pixels.empty()) return 1;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.pixels.size(); ++i) {
    changed += std::abs(int(before.pixels[i]) - int(after.pixels[i])) > cellChange;
  }
  return double(changed) / double(before.pixels.size());
}

LumaGrid TurnWatch::halfTurned(const LumaGrid& grid) {
  return LumaGrid(grid.width, grid.height, std::vector<std::uint8_t>(grid.pixels.rbegin(), grid.pixels.rend()));
}

bool TurnWatch::cameBack(const LumaGrid& settled) const {
  return std::any_of(left_.begin(), left_.end(), [&](const LumaGrid& left) {
    return changedShare(left, settled) <= samePicture || changedShare(halfTurned(left), settled) <= samePicture;
  });
}

bool TurnWatch::sample(LumaGrid grid, bool quiet) {
  const bool sameSize = previous_ && previous_->width == grid.width && previous_->height == grid.height;
  if (!sameSize) {
    // A new size is a turn between portrait and landscape, which the video size reports.
    reset();
    previous_ = std::move(grid);
    return false;
  }
  const double share = changedShare(*previous_, grid);
  if (share >= wholeChange && !movingPicture_) {
    if (!changed_) {
      age_ = 0;
      input_ = false;
      changes_ = 0;
      left_.clear();
    }
    left_.push_back(std::move(*previous_));
    changes_ = std::max(changes_, ++run_);
    changed_ = true;
    still_ = 0;
  } else {
    run_ = 0;
  }
  if (changed_ && !quiet) input_ = true;
  previous_ = std::move(grid);
  if (share >= wholeChange) {
    // counted above, or a moving picture that goes on
  } else if (share <= stillChange && movingPicture_) {
    movingPicture_ = false;
  } else if (changed_ && share <= stillChange) {
    if (++still_ >= stillSamples) {
      const bool turn = !input_ || changes_ >= animatedChanges || cameBack(*previous_);
      changed_ = false;
      left_.clear();
      return turn;
    }
  } else {
    still_ = 0;
  }
  if (changed_ && ++age_ > settleSamples) {
    // A moving picture: nothing it does counts until it holds still once.
    changed_ = false;
    left_.clear();
    movingPicture_ = true;
  }
  return false;
}

void TurnWatch::reset() {
  previous_.reset();
  changed_ = false;
  movingPicture_ = false;
  run_ = 0;
  left_.clear();
}

}  // namespace vantel
