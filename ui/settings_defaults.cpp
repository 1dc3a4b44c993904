#include "ui/settings_defaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "app/file_error_text.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

namespace {

// One lock for every store: two stores on the same file (or threads on one store) each read
// the file before writing it whole, and must not interleave.
std::mutex& storeMutex() {
  static std::mutex mutex;
  return mutex;
}

struct FileBytes {
  std::string bytes;
  int error = 0;
};

FileBytes readAll(const std::string& path) {
  FileBytes result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, errno};
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result.error = errno;
    if (n <= 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

// Writes `bytes` to a temporary file beside `path` and renames it over `path`; 0 or the
// error number. The file is private to the user: it lists the trusted phones.
int replaceFile(const std::string& path, const std::string& bytes, struct stat& written) {
  std::error_code created;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), created);
  if (created) return created.value();
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fchmod(fd, 0600) != 0) error = errno;
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (error == 0 && ::fstat(fd, &written) != 0) error = errno;
  ::close(fd);
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace

SettingsDefaults::SettingsDefaults(QString filePath) : filePath_(std::move(filePath)) {
  guarded([this] {
    refresh();
    started_ = true;
    checkWritable();
  });
}

SettingsDefaults::~SettingsDefaults() = default;

std::unique_ptr<SettingsDefaults> SettingsDefaults::openUserStore() {
  const QString configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (configDirectory.isEmpty()) return std::make_unique<SettingsDefaults>(QString());
  return open(configDirectory + QStringLiteral("/Vantel/Vantel.json"));
}

std::unique_ptr<SettingsDefaults> SettingsDefaults::open(const QString& filePath) {
  return std::make_unique<SettingsDefaults>(filePath);
}

std::optional<DefaultsValue> SettingsDefaults::object(std::string_view key) const {
  std::optional<DefaultsValue> value;
  // Reading may find the file spoiled, which sets it aside and writes it again.
  auto* self = const_cast<SettingsDefaults*>(this);
  self->guarded([&] {
    self->refresh();
    if (const auto it = known_.find(key); it != known_.end()) value = it->second;
  });
  return value;
}

void SettingsDefaults::set(std::string_view key, DefaultsValue value) {
  guarded([&] {
    refresh();
    known_.insert_or_assign(std::string(key), std::move(value));
    save();
  });
}

void SettingsDefaults::remove(std::string_view key) {
  guarded([&] {
    refresh();
    const auto it = known_.find(key);
    if (it == known_.end()) return;
    known_.erase(it);
    save();
  });
}

std::string SettingsDefaults::problem() const {
  std::lock_guard lock(storeMutex());
  return unsaved_.empty() ? setAside_ : unsaved_;
}

void SettingsDefaults::setProblemListener(std::function<void()> listener) {
  std::lock_guard lock(storeMutex());
  listener_ = std::move(listener);
}

void SettingsDefaults::guarded(const std::function<void()>& change) {
  std::function<void()> tell;
  {
    std::lock_guard lock(storeMutex());
    const std::string before = unsaved_.empty() ? setAside_ : unsaved_;
    change();
    if ((unsaved_.empty() ? setAside_ : unsaved_) != before) tell = listener_;
  }
  if (tell) tell();
}

void SettingsDefaults::refresh() {
  if (filePath_.isEmpty()) return;
  const std::string path = filePath_.toStdString();
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // A file that went away is written again, whole, at the next change.
    if (errno == ENOENT || errno == ENOTDIR) {
      stamp_.reset();
      blocked_ = false;
      return;
    }
    status = {};
  }
  const Stamp stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  if (stamp_ == stamp) return;
  stamp_ = stamp;
  blocked_ = false;
  const FileBytes file = S_ISDIR(status.st_mode) ? FileBytes{{}, EISDIR} : readAll(path);
  if (file.error != 0) {
    setAside(file.error);
    return;
  }
  auto values = JsonSettingsFormat::read(file.bytes);
  if (!values) {
    setAside(0);
    return;
  }
  known_ = std::move(*values);
}

void SettingsDefaults::setAside(int readError) {
  const std::string reason = readError != 0 ? FileErrorText::reason(readError) : "contenu abîmé";
  const std::string logged = readError != 0 ? "error " + std::to_string(readError) : "not a JSON object";
  const QString stem = filePath_ + QStringLiteral(".bad-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH.mm.ss"));
  QString aside = stem;
  int error = 0;
  for (int n = 2; n < 100; ++n) {
    // Never over an earlier bad file: link refuses an existing name, then the name goes.
    if (::link(filePath_.toStdString().c_str(), aside.toStdString().c_str()) == 0) {
      error = ::unlink(filePath_.toStdString().c_str()) == 0 ? 0 : errno;
      break;
    }
    error = errno;
    if (error != EEXIST) {
      // A folder, or a file system without hard links: a rename that cannot replace.
      if (::renameat2(AT_FDCWD, filePath_.toStdString().c_str(), AT_FDCWD, aside.toStdString().c_str(),
                      RENAME_NOREPLACE) == 0) {
        error = 0;
        break;
      }
      error = errno;
      if (error != EEXIST) break;
    }
    aside = stem + QStringLiteral("-") + QString::number(n);
  }
  if (error != 0) {
    Log::app().error("Settings: {} cannot be read ({}) nor set aside (error {}); it is left as it is and the settings "
                     "are kept in memory for this run",
                     filePath_.toStdString(), logged, error);
    blocked_ = true;
    unsaved_ = "Les réglages de " + shownPath() + " sont illisibles (" + reason + ") et n'ont pas pu être mis de côté (" +
               FileErrorText::reason(error) + ") : les changements seront perdus à la fermeture de Vantel.";
    return;
  }
  Log::app().error("Settings: {} cannot be read ({}); set aside as {}, the settings Vantel holds are written in its place",
                   filePath_.toStdString(), logged, aside.toStdString());
  const std::string name = QFileInfo(aside).fileName().toStdString();
  setAside_ = "Les réglages étaient illisibles (" + reason + ") : le fichier a été mis de côté sous « " + name + " »" +
              (started_ ? ", et Vantel a réécrit les réglages qu'il connaissait."
                        : ", et les réglages repartent de leurs valeurs par défaut.");
  stamp_.reset();
  save();
}

void SettingsDefaults::save() {
  if (filePath_.isEmpty() || blocked_) return;
  struct stat written {};
  if (const int error = replaceFile(filePath_.toStdString(), JsonSettingsFormat::write(known_), written); error != 0) {
    if (unsaved_.empty()) {
      Log::app().error("Settings: {} cannot be written (error {}); settings are kept in memory for this run",
                       filePath_.toStdString(), error);
    }
    unsaved_ = unwritableText(error);
    return;
  }
  stamp_ = Stamp{written.st_dev, written.st_ino, written.st_size, written.st_mtim.tv_sec, written.st_mtim.tv_nsec};
  if (!unsaved_.empty()) Log::app().info("Settings: {} written again", filePath_.toStdString());
  unsaved_.clear();
}

// Said at start-up, before the user pairs a phone that the next run would not know.
void SettingsDefaults::checkWritable() {
  if (filePath_.isEmpty()) {
    Log::app().error("Settings: no user config directory; settings are kept in memory for this run");
    unsaved_ = "Aucun dossier de configuration : les réglages seront perdus à la fermeture de Vantel.";
    return;
  }
  if (!unsaved_.empty()) return;
  const std::filesystem::path directory = std::filesystem::path(filePath_.toStdString()).parent_path();
  std::error_code created;
  std::filesystem::create_directories(directory, created);
  int error = created.value();
  if (error == 0 && ::access(directory.c_str(), W_OK) != 0) error = errno;
  if (error == 0) return;
  Log::app().error("Settings: {} cannot be written (error {}); settings are kept in memory for this run",
                   filePath_.toStdString(), error);
  unsaved_ = unwritableText(error);
}

std::string SettingsDefaults::unwritableText(int error) const {
  return "Les réglages ne peuvent pas être enregistrés dans " + shownPath() + " (" + FileErrorText::reason(error) +
         ") : les changements seront perdus à la fermeture de Vantel.";
}

std::string SettingsDefaults::shownPath() const {
  const QString home = QDir::homePath();
  QString shown = filePath_;
  if (!home.isEmpty() && home != QStringLiteral("/") && shown.startsWith(home + QLatin1Char('/'))) {
    shown = QStringLiteral("~") + shown.mid(home.size());
  }
  return shown.toStdString();
}

}  // namespace vantel
