#include "app/about.hpp"

namespace vantel::About {

std::string version(const std::optional<BuildInfo>& info) {
  if (!info) return "dev";
  const auto text = [&](const char* key) -> const std::string* {
    const auto found = info->find(key);
    return found == info->end() ? nullptr : std::get_if<std::string>(&found->second);
  };
  const std::string* shortVersion = text(shortVersionKey);
  std::string result = shortVersion != nullptr ? *shortVersion : "dev";
  if (const std::string* build = text(buildKey)) result += " (" + *build + ")";
  return result;
}

BuildInfo currentBuild() {
  BuildInfo info{{shortVersionKey, std::string(VANTEL_VERSION)}};
  if (std::string build = VANTEL_BUILD_NUMBER; !build.empty()) info.emplace(buildKey, std::move(build));
  return info;
}

}  // namespace vantel::About
