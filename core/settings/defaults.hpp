#pragma once
// The user-defaults store: typed values under string keys. Implementations are safe to use
// from any thread (the Bluetooth queue keeps its trust list here too).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantel {

using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

class Defaults {
 public:
  virtual ~Defaults() = default;

  // The stored value as it is, or none when the key is absent.
  virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
  virtual void set(std::string_view key, DefaultsValue value) = 0;
  virtual void remove(std::string_view key) = 0;

  // Plain Boolean read: absent gives false; numbers are true when non-zero; texts are true
  // when they read "true" or "yes" in any case, or a non-zero integer.
  bool boolean(std::string_view key) const;
  // Only a stored Boolean; absent or any other type gives none.
  std::optional<bool> storedBoolean(std::string_view key) const;
  // Only a stored text.
  std::optional<std::string> string(std::string_view key) const;
  // Only a stored list whose every element is a text.
  std::optional<std::vector<std::string>> stringList(std::string_view key) const;
};

}  // namespace vantel
