#pragma once
// The user-defaults store of the application: a JSON file read and written through
// QSettings. Each call works on its own QSettings object, which Qt makes safe from any
// thread, also when several objects share the file.

#include <QString>
#include <memory>

#include "core/settings/defaults.hpp"

namespace vantel {

class SettingsDefaults final : public Defaults {
 public:
  explicit SettingsDefaults(QString filePath);

  // The store in the user's config directory ("Vantel/Vantel.json"). When that file cannot
  // be used (directory missing and not creatable, not writable, unreadable contents) the
  // settings live in memory for this run instead, after one error line in the log.
  static std::unique_ptr<Defaults> openUserStore();
  // The same for any file path.
  static std::unique_ptr<Defaults> open(const QString& filePath);

  std::optional<DefaultsValue> object(std::string_view key) const override;
  void set(std::string_view key, DefaultsValue value) override;
  void remove(std::string_view key) override;

  const QString& filePath() const { return filePath_; }

 private:
  QString filePath_;
};

}  // namespace vantel
