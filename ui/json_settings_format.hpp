#pragma once
// The settings file's format: one JSON object. JSON keeps Booleans, integers, reals, texts
// and text lists apart, so a value reads back as it was set (an INI file would turn every
// value into text).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/defaults.hpp"

namespace vantel::JsonSettingsFormat {

using Values = std::map<std::string, DefaultsValue, std::less<>>;

// The values of a file's bytes; blank bytes are an empty file. None when the bytes are not a
// JSON object. Values the store cannot hold (objects, null, mixed lists) are left out.
std::optional<Values> read(std::string_view bytes);
std::string write(const Values& values);

}  // namespace vantel::JsonSettingsFormat
