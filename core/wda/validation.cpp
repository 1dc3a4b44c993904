#include "core/wda/validation.hpp"

#include <filesystem>
#include <regex>
#include <system_error>

namespace vantel::Validation {

namespace {

bool wholeMatch(std::string_view text, const std::regex& pattern) {
  return std::regex_match(text.begin(), text.end(), pattern);
}

}  // namespace

bool isValidTeamID(std::string_view text) {
  static const std::regex pattern("^[A-Z0-9]{10}$");
  return wholeMatch(text, pattern);
}

bool isValidUDID(std::string_view text) {
  static const std::regex pattern("^[0-9A-Fa-f-]{24,40}$");
  return wholeMatch(text, pattern);
}

bool isValidWDAProject(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::filesystem::path project{std::string(trimmed)};
  if (project.filename() != "WebDriverAgent.xcodeproj") return false;
  std::error_code error;
  return std::filesystem::is_directory(project, error);
}

std::string normalizedID(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  for (const char c : text) {
    if (c == '-') continue;
    normalized.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return normalized;
}

std::optional<UsbmuxDevice> match(std::string_view captureID, const std::vector<UsbmuxDevice>& devices) {
  std::vector<const UsbmuxDevice*> usb;
  for (const auto& device : devices) {
    if (device.isUSB()) usb.push_back(&device);
  }
  const std::string target = normalizedID(captureID);
  for (const auto* device : usb) {
    const std::string serial = normalizedID(device->udid);
    // An empty serial number would be "inside" every capture ID.
    if (!serial.empty() && target.find(serial) != std::string::npos) return *device;
  }
  if (usb.size() == 1) return *usb.front();
  return std::nullopt;
}

}  // namespace vantel::Validation
