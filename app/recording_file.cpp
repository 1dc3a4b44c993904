#include "app/recording_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/file_error_text.hpp"
#include "app/screenshot_file.hpp"

namespace vantel::RecordingFile {

std::variant<std::string, int> create(const std::string& folder, const std::string& baseName, int part) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string name = part > 1 ? baseName + " \xE2\x80\x93 partie " + std::to_string(part) : baseName;
  for (int n = 1; n < 1000; ++n) {
    const std::string path = ScreenshotFile::numbered(folder, name, n, ".mp4");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

std::string elapsedText(double seconds) {
  const long total = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string endText(const MovieRecordingEnd& end) {
  // After a turn the recording is in several files: the first is named, the others follow it.
  const std::string parts = end.files.size() > 1 ? " en " + std::to_string(end.files.size()) + " parties" : "";
  const std::string kept = end.files.empty() ? "" : std::filesystem::path(end.files.front()).filename().string();
  const std::string reason = end.systemError != 0 ? FileErrorText::reason(end.systemError) : end.failure;
  if (!reason.empty()) {
    if (kept.empty()) return "Enregistrement impossible : " + reason;
    return "Enregistrement arrêté : " + reason + ". Vidéo conservée" + parts + " : " + kept;
  }
  if (kept.empty()) return "Enregistrement vide : aucune image reçue";
  return "Vidéo enregistrée" + parts + " : " + kept;
}

}  // namespace vantel::RecordingFile
