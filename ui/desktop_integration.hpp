#pragma once
// What the logic asks of the desktop: show a file in the file manager, and the demo screen as
// plain pixels.

#include <optional>
#include <string>

#include "core/image/rgb_image.hpp"

namespace vantel::DesktopIntegration {

// Asks the desktop's file manager to show `path` selected (org.freedesktop.FileManager1 on
// the session bus); does nothing where none answers.
void revealFile(const std::string& path);

// The demo screen as RGB pixels; none when it cannot be drawn.
std::optional<RGBImage> demoImage(bool landscape);

}  // namespace vantel::DesktopIntegration
