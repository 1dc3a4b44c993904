#pragma once
// The application identifier: labels the serial queues, is the log subsystem and names
// the desktop entry. Kept here and nowhere else.

#include <string>
#include <string_view>

namespace vantel::AppIdentity {

inline constexpr std::string_view identifier = "app.vantel.Vantel";

// "<identifier>.<suffix>", e.g. the driver queue "app.vantel.Vantel.hid".
inline std::string queueLabel(std::string_view suffix) {
  std::string label(identifier);
  label += '.';
  label += suffix;
  return label;
}

}  // namespace vantel::AppIdentity
