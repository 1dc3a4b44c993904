#pragma once
// Who may receive reports: the trusted centrals and the pairing window. Pure; instants are
// wall-clock times passed in by the caller, which also owns the timer that closes the window.

#include <optional>
#include <set>

#include "core/pairing/uuid.hpp"
#include "core/runtime/clock.hpp"

namespace vantel {

class PairingPolicy {
 public:
  static constexpr double windowDuration = 120;

  PairingPolicy() = default;
  explicit PairingPolicy(std::set<UUID> trusted) : trusted_(std::move(trusted)) {}

  const std::set<UUID>& trusted() const { return trusted_; }
  const std::optional<WallInstant>& windowEnd() const { return windowEnd_; }

  bool isPairing(WallInstant at) const { return windowEnd_ && at < *windowEnd_; }
  void openWindow(WallInstant at);
  void closeWindow() { windowEnd_.reset(); }

  // A trusted identifier is admitted and the window stays as it is; a stranger only while
  // the window is open, which trusts it and closes the window: one opening, one new central.
  bool admit(const UUID& identifier, WallInstant at);
  bool isTrusted(const UUID& identifier) const { return trusted_.contains(identifier); }
  void forgetAll();

  bool shouldAdvertise(bool connectedTrusted, WallInstant at) const {
    return isPairing(at) || (!connectedTrusted && !trusted_.empty());
  }

  bool operator==(const PairingPolicy&) const = default;

 private:
  std::set<UUID> trusted_;
  std::optional<WallInstant> windowEnd_;
};

}  // namespace vantel
