#include "core/settings/defaults.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vantel {

namespace {

bool textIsTrue(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "true" || lower == "yes") return true;
  std::int64_t number = 0;
  const auto* end = lower.data() + lower.size();
  const auto [ptr, error] = std::from_chars(lower.data(), end, number);
  return error == std::errc() && ptr == end && number != 0;
}

}  // namespace

bool Defaults::boolean(std::string_view key) const {
  const auto value = object(key);
  if (!value) return false;
  if (const auto* b = std::get_if<bool>(&*value)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
  if (const auto* d = std::get_if<double>(&*value)) return *d != 0.0;
  if (const auto* s = std::get_if<std::string>(&*value)) return textIsTrue(*s);
  return false;
}

std::optional<bool> Defaults::storedBoolean(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&*value)) return *b;
  return std::nullopt;
}

std::optional<std::string> Defaults::string(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*value)) return *s;
  return std::nullopt;
}

std::optional<std::vector<std::string>> Defaults::stringList(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) return *list;
  return std::nullopt;
}

}  // namespace vantel
