#pragma once
// The user-defaults store of the application: a JSON file in the user's config directory.
//
// The store keeps what it last read or wrote and reads the file again whenever it changed on
// disk, so a hand edit counts at once. Every write replaces the whole file atomically (a
// temporary file renamed over it), so a kill never leaves half a file and no lock file can
// hold a write. A file that cannot be read, at start-up or later, is set aside under
// "Vantel.json.bad-<date>" and the settings the store holds are written in its place: nothing
// the user had is lost, neither the old file nor what this run knows. When the file cannot be
// written, the settings go on in memory for the run and `problem()` says so in French.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/settings/defaults.hpp"
#include "ui/json_settings_format.hpp"

namespace vantel {

class SettingsDefaults final : public Defaults {
 public:
  // Reads `filePath` (an empty path keeps the settings in memory only).
  explicit SettingsDefaults(QString filePath);
  ~SettingsDefaults() override;

  // The store in the user's config directory ("Vantel/Vantel.json").
  static std::unique_ptr<SettingsDefaults> openUserStore();
  static std::unique_ptr<SettingsDefaults> open(const QString& filePath);

  std::optional<DefaultsValue> object(std::string_view key) const override;
  void set(std::string_view key, DefaultsValue value) override;
  void remove(std::string_view key) override;

  // What the user has to know about the settings file, in French: that the settings will not
  // survive this run, or else that an unreadable file was set aside. Empty while all is well.
  std::string problem() const;
  // Called whenever `problem()` changes, on the thread that used the store, outside its lock.
  void setProblemListener(std::function<void()> listener);

  const QString& filePath() const { return filePath_; }

 private:
  struct Stamp {
    unsigned long device = 0, inode = 0;
    long long size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

  // Reads the file again when it is not the one last read or written.
  void refresh();
  // Sets the unreadable file aside and writes what the store holds in its place.
  // `readError` is the error number, or 0 when the contents are not a settings file.
  void setAside(int readError);
  void save();
  void checkWritable();
  // Runs `change` under the lock, then tells the listener when the problem changed.
  void guarded(const std::function<void()>& change);
  std::string shownPath() const;
  std::string unwritableText(int error) const;

  QString filePath_;
  JsonSettingsFormat::Values known_;
  // The file as last read or written; none before the first read or once it is gone.
  std::optional<Stamp> stamp_;
  // Set while an unreadable file could not be set aside: it is never written over.
  bool blocked_ = false;
  bool started_ = false;
  std::string setAside_;
  std::string unsaved_;
  std::function<void()> listener_;
};

}  // namespace vantel
