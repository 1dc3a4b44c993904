#include "app/screenshot_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/file_error_text.hpp"

namespace vantel::ScreenshotFile {

std::string baseName(WallInstant instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "Vantel %Y-%m-%d \xC3\xA0 %H.%M.%S", &local);
  return std::string(text, length);
}

namespace {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves `from` to `to` unless `to` exists; errno EEXIST when it does.
bool moveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link refuses an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::string numbered(const std::string& folder, const std::string& baseName, int n, const std::string& extension) {
  return folder + "/" + baseName + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + extension;
}

Written write(const std::string& folder, const std::string& baseName, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string temporary = folder + "/.vantel-screenshot-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {std::nullopt, FileErrorText::reason(errno)};
  const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  int failure = written ? 0 : errno;
  ::close(fd);
  if (written) {
    for (int n = 1; n < 1000; ++n) {
      const std::string path = numbered(folder, baseName, n, ".png");
      if (moveNoReplace(temporary, path)) return {path, {}};
      failure = errno;
      if (failure != EEXIST) break;
    }
  }
  ::unlink(temporary.c_str());
  return {std::nullopt, FileErrorText::reason(failure)};
}

}  // namespace vantel::ScreenshotFile
