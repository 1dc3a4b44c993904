#pragma once
// Whether the iPhone's picture shows, and if it cannot, the French message that says why.

#include <string>

namespace vantel {

class VideoState {
 public:
  enum class Case { starting, live, failed };

  // Capture is being set up, or no frame size has been reported yet.
  static VideoState starting() { return VideoState(Case::starting, {}); }
  // At least one frame size has been reported.
  static VideoState live() { return VideoState(Case::live, {}); }
  static VideoState failed(std::string message) { return VideoState(Case::failed, std::move(message)); }

  Case kind() const { return kind_; }
  // Empty but for `failed`.
  const std::string& message() const { return message_; }

  bool operator==(const VideoState&) const = default;

 private:
  VideoState(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Case kind_;
  std::string message_;
};

}  // namespace vantel
