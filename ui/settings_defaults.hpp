#pragma once
// The user-defaults store of the application: a JSON file read and written through
// QSettings. Each call works on its own QSettings object, which Qt makes safe from any
// thread, also when several objects share the file. A file that becomes unreadable while the
// application runs (a bad hand edit) is never overwritten, and a write that fails is not
// silent: from the first such write on, the settings live in memory for the rest of the run,
// after one error line, as when the file cannot be used at start-up.

#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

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
  // Applies `change` to the file; false when the settings moved to memory instead.
  bool writeFile(const std::function<void(QSettings&)>& change);
  void moveToMemory(const QSettings& settings, std::string_view reason);

  QString filePath_;
  mutable std::mutex mutex_;
  // Set once the file could not be read before a write or could not be written.
  std::unique_ptr<Defaults> memory_;
};

}  // namespace vantel
