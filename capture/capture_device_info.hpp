#pragma once
// An iOS capture device as the rest of the application knows it.

#include <functional>
#include <string>

namespace vantel {

struct CaptureDeviceInfo {
  std::string id;    // the platform's unique identifier; also what the session starts capture with
  std::string name;  // shown to the user

  bool operator==(const CaptureDeviceInfo&) const = default;
};

}  // namespace vantel

template <>
struct std::hash<vantel::CaptureDeviceInfo> {
  std::size_t operator()(const vantel::CaptureDeviceInfo& info) const noexcept {
    const std::size_t idHash = std::hash<std::string>{}(info.id);
    return idHash ^ (std::hash<std::string>{}(info.name) + 0x9e3779b97f4a7c15ULL + (idHash << 6) + (idHash >> 2));
  }
};
