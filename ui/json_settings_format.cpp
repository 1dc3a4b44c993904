#include "ui/json_settings_format.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace vantel::JsonSettingsFormat {

namespace {

using Json = nlohmann::json;

std::optional<DefaultsValue> fromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return std::int64_t{value.get<std::int64_t>()};
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(number);
      }
      return static_cast<double>(number);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::array: {
      std::vector<std::string> list;
      for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
      }
      return list;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Values> read(std::string_view bytes) {
  const bool blank = std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  if (blank) return Values{};
  const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  Values values;
  for (const auto& [key, value] : document.items()) {
    if (auto converted = fromJson(value)) values.insert_or_assign(key, std::move(*converted));
  }
  return values;
}

std::string write(const Values& values) {
  Json document = Json::object();
  for (const auto& [key, value] : values) {
    document[key] = std::visit([](const auto& v) { return Json(v); }, value);
  }
  // A text that is not UTF-8 is written with replacement characters rather than not at all.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vantel::JsonSettingsFormat
