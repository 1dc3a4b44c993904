#pragma once
// A property-list value in our own types, so that nothing outside the codec touches libplist.
// Integers stay integers (signed 64-bit), distinct from reals.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantel {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue, std::less<>>;

struct PlistData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const PlistData&) const = default;
};

// Seconds (and microseconds) since 2001-01-01 00:00 UTC, as property lists count them.
struct PlistDate {
  std::int32_t seconds = 0;
  std::int32_t microseconds = 0;
  bool operator==(const PlistDate&) const = default;
};

// The keyed-archiver reference type; kept only so that such lists still read.
struct PlistUID {
  std::uint64_t value = 0;
  bool operator==(const PlistUID&) const = default;
};

struct PlistValue {
  using Storage = std::variant<bool, std::int64_t, double, std::string, PlistData, PlistDate, PlistUID,
                               PlistArray, PlistDictionary>;

  PlistValue(bool v) : storage(v) {}
  PlistValue(int v) : storage(std::int64_t{v}) {}
  PlistValue(std::int64_t v) : storage(v) {}
  PlistValue(double v) : storage(v) {}
  PlistValue(const char* v) : storage(std::string(v)) {}
  PlistValue(std::string v) : storage(std::move(v)) {}
  PlistValue(PlistData v) : storage(std::move(v)) {}
  PlistValue(PlistDate v) : storage(v) {}
  PlistValue(PlistUID v) : storage(v) {}
  PlistValue(PlistArray v) : storage(std::move(v)) {}
  PlistValue(PlistDictionary v) : storage(std::move(v)) {}

  // The value when it holds a T, else null.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&storage);
  }

  bool operator==(const PlistValue&) const = default;

  Storage storage;
};

// The value of `key` in `dictionary` when it is present and holds a T, else null.
template <class T>
const T* plistEntry(const PlistDictionary& dictionary, std::string_view key) {
  const auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : found->second.as<T>();
}

}  // namespace vantel
