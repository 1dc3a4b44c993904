#pragma once
// The About pane's version text and the maker's names and addresses.

#include <map>
#include <optional>
#include <string>

#include "core/settings/defaults.hpp"

namespace vantel::About {

// Keys and values describing the running build, as an application bundle carries them.
using BuildInfo = std::map<std::string, DefaultsValue, std::less<>>;

inline constexpr const char* shortVersionKey = "CFBundleShortVersionString";
inline constexpr const char* buildKey = "CFBundleVersion";

// The short version, or "dev" when absent or not a text, then " (build)" when the build is
// a text; "dev" without any information at all.
std::string version(const std::optional<BuildInfo>& info);

// This build: the project's version and, when the build was given one, its build number.
BuildInfo currentBuild();

inline constexpr const char* maker = "Pallimor";
inline constexpr const char* siteURL = "https://vantel.pallimor.example";
inline constexpr const char* sourceURL = "https://code.pallimor.example/vantel";
inline constexpr const char* copyright = "© 2026 Pallimor";

}  // namespace vantel::About
