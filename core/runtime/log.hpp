#pragma once
// Logging by category under the application identifier: stderr, and the systemd journal
// when one is running. The four levels of the behaviour documents map onto spdlog's as
//   debug -> trace, info -> debug, default -> info, error -> err
// so that their order is kept; lines show our own level names. Typed text and report
// contents are never logged.

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantel {

enum class LogCategory { app, usbmux, wda, capture, bluetooth };
enum class LogLevel { debug, info, notice /* the default level */, error };

std::string_view logCategoryName(LogCategory category);
// The syslog priority a level is written to the journal with: debug, info, notice, err.
int journalPriority(LogLevel level);

class Logger {
 public:
  explicit Logger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

  template <class... Args>
  void debug(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger_->trace(format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void info(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger_->debug(format, std::forward<Args>(args)...);
  }
  // The default level: worth keeping, not an error.
  template <class... Args>
  void notice(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger_->info(format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void error(spdlog::format_string_t<Args...> format, Args&&... args) {
    logger_->error(format, std::forward<Args>(args)...);
  }

  spdlog::logger& raw() { return *logger_; }

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

namespace Log {
Logger& app();
Logger& usbmux();
Logger& wda();
Logger& capture();
Logger& bluetooth();
Logger& forCategory(LogCategory category);

// Lowest level written to stderr and the journal (default: notice; VTL_LOG=debug|info|error
// in the environment changes it at start).
void setLevel(LogLevel level);
}  // namespace Log

// Records every line logged while it exists, for tests that assert a message.
class LogCapture {
 public:
  struct Line {
    LogCategory category;
    LogLevel level;
    std::string message;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  bool contains(std::string_view message) const;
  std::vector<std::string> messages(LogCategory category) const;
  void clear();

  class Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace vantel
