#pragma once
// A Defaults store that lives for the run: for tests, and for the application when its
// settings file cannot be used.

#include <map>
#include <mutex>

#include "core/settings/defaults.hpp"

namespace vantel {

class InMemoryDefaults final : public Defaults {
 public:
  std::optional<DefaultsValue> object(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string_view key, DefaultsValue value) override {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
  }
  void remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> values_;
};

}  // namespace vantel
