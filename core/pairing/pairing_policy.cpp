#include "core/pairing/pairing_policy.hpp"

namespace vantel {

void PairingPolicy::openWindow(WallInstant at) {
  windowEnd_ = at + std::chrono::duration_cast<WallInstant::duration>(toDuration(windowDuration));
}

bool PairingPolicy::admit(const UUID& identifier, WallInstant at) {
  if (isTrusted(identifier)) return true;
  if (!isPairing(at)) return false;
  trusted_.insert(identifier);
  closeWindow();
  return true;
}

void PairingPolicy::forgetAll() {
  trusted_.clear();
  closeWindow();
}

}  // namespace vantel
