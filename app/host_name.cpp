#include "app/host_name.hpp"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace vantel {

namespace {

constexpr std::string_view whitespace = " \t\r";

std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(whitespace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(whitespace) - begin + 1);
}

// One value of an environment file: single quotes keep everything, double quotes and bare
// text honour backslash escapes.
std::string unquoted(std::string_view value) {
  std::string result;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0; else result += c;
    } else if (c == '\\' && i + 1 < value.size()) {
      result += value[++i];
    } else if (c == '"' || (c == '\'' && quote == 0)) {
      quote = quote == c ? 0 : c;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

std::optional<std::string> HostName::prettyName(std::string_view machineInfo) {
  std::optional<std::string> name;
  std::size_t start = 0;
  while (start <= machineInfo.size()) {
    auto end = machineInfo.find('\n', start);
    if (end == std::string_view::npos) end = machineInfo.size();
    const auto line = trimmed(machineInfo.substr(start, end - start));
    start = end + 1;
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    if (trimmed(line.substr(0, equals)) != "PRETTY_HOSTNAME") continue;
    auto value = unquoted(trimmed(line.substr(equals + 1)));
    name = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
  }
  return name;
}

std::optional<std::string> HostName::current() {
  std::ifstream file("/etc/machine-info");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (auto pretty = prettyName(text.str())) return pretty;
  }
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return std::string(name);
  return std::nullopt;
}

}  // namespace vantel
