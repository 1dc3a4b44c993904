#pragma once
// Screenshot files: "Vantel 2025-03-14 à 09.05.07.png" in the local time of the shot, written
// atomically and never over an existing file (a second shot in the same second becomes
// "… (2).png", then "… (3).png").

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/runtime/clock.hpp"

namespace vantel::ScreenshotFile {

// "Vantel yyyy-MM-dd à HH.mm.ss", without the extension, in the local time zone.
std::string baseName(WallInstant instant);

struct Written {
  // The new file, or none when nothing was written.
  std::optional<std::string> path;
  // Why nothing was written, as the user reads it (« disque plein »); empty when written.
  std::string failure;
};

// The n-th candidate path for a new file: `folder`/`baseName` + `extension` for n = 1, with
// " (n)" before the extension after that.
std::string numbered(const std::string& folder, const std::string& baseName, int n, const std::string& extension);

// Writes `bytes` as a new file in `folder` (created when missing) named `baseName` + ".png",
// or with the first free " (n)" suffix.
Written write(const std::string& folder, const std::string& baseName, std::span<const std::uint8_t> bytes);

}  // namespace vantel::ScreenshotFile
