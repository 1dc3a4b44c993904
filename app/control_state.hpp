#pragma once
// Whether the mouse and keyboard can drive the iPhone, and if not, the French message that
// says why. Equal when the case and the message are equal.

#include <string>

namespace vantel {

class ControlState {
 public:
  enum class Case { off, connecting, failed, ready };

  // Not available; needs a user action or a setting. Video still works.
  static ControlState off(std::string message) { return ControlState(Case::off, std::move(message)); }
  // Being brought up; the message says what is awaited.
  static ControlState connecting(std::string message) { return ControlState(Case::connecting, std::move(message)); }
  // Cannot work: an error, a refusal or a missing capability.
  static ControlState failed(std::string message) { return ControlState(Case::failed, std::move(message)); }
  static ControlState ready() { return ControlState(Case::ready, {}); }

  Case kind() const { return kind_; }
  // Empty for `ready`.
  const std::string& message() const { return message_; }

  bool operator==(const ControlState&) const = default;

 private:
  ControlState(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Case kind_;
  std::string message_;
};

}  // namespace vantel
