#include "app/desktop_links.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace vantel::DesktopLinks {

std::optional<std::string> findExecutable(std::string_view name, std::string_view path) {
  // A name with a slash would escape the search path.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const auto colon = path.find(':');
    const std::string_view folder = path.substr(0, colon);
    // Empty or relative entries would search the current folder: skip them.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = std::string(folder) + "/" + std::string(name);
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

ExecutableLookup processLookup() {
  return [](std::string_view name) {
    const char* path = std::getenv("PATH");
    return findExecutable(name, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  };
}

std::optional<Command> bluetoothSettings(const ExecutableLookup& lookup) {
  struct Candidate {
    std::string_view name;
    std::vector<std::string> arguments;
  };
  const std::array<Candidate, 3> candidates{{
      {"gnome-control-center", {"bluetooth"}},
      {"systemsettings", {"kcm_bluetooth"}},
      {"blueman-manager", {}},
  }};
  for (const auto& candidate : candidates) {
    if (auto program = lookup(candidate.name)) return Command{std::move(*program), candidate.arguments};
  }
  return std::nullopt;
}

}  // namespace vantel::DesktopLinks
