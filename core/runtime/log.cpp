#include "core/runtime/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string_view>

#ifdef VANTEL_HAS_SYSTEMD
// The journal's own source location would always point here.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <climits>
#endif

#include "core/runtime/app_identity.hpp"

namespace vantel {

namespace {

constexpr std::array categories{LogCategory::app, LogCategory::usbmux, LogCategory::wda,
                                LogCategory::capture, LogCategory::bluetooth};

LogLevel ourLevel(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return LogLevel::debug;
    case spdlog::level::debug: return LogLevel::info;
    case spdlog::level::info:
    case spdlog::level::warn: return LogLevel::notice;
    default: return LogLevel::error;
  }
}

spdlog::level::level_enum spdlogLevel(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return spdlog::level::trace;
    case LogLevel::info: return spdlog::level::debug;
    case LogLevel::notice: return spdlog::level::info;
    case LogLevel::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "default";
    case LogLevel::error: return "error";
  }
  return "default";
}

// %L in our pattern: the level as the behaviour documents name it.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const auto name = levelName(ourLevel(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

LogLevel initialLevel() {
  const char* value = std::getenv("VTL_LOG");
  if (value == nullptr) return LogLevel::notice;
  const std::string_view text(value);
  if (text == "debug") return LogLevel::debug;
  if (text == "info") return LogLevel::info;
  if (text == "error") return LogLevel::error;
  return LogLevel::notice;
}

#ifdef VANTEL_HAS_SYSTEMD
// The journal, under the application identifier, with each level's own priority and the
// category in a field of its own.
class JournalSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto length = static_cast<int>(std::min<std::size_t>(msg.payload.size(), INT_MAX));
    // A journal that went away loses the line; stderr still has it.
    sd_journal_send("MESSAGE=%.*s", length, msg.payload.data(),                                   //
                    "PRIORITY=%d", journalPriority(ourLevel(msg.level)),                          //
                    "SYSLOG_IDENTIFIER=%.*s", static_cast<int>(AppIdentity::identifier.size()),  //
                    AppIdentity::identifier.data(),                                               //
                    "CATEGORY=%.*s", static_cast<int>(msg.logger_name.size()), msg.logger_name.data(), nullptr);
  }
  void flush_() override {}
};
#endif

// Always attached, so that tests can start and stop capturing while other threads log
// (a logger's sink list itself is not thread-safe).
class CaptureHub final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void attach(LogCapture::Sink* capture) {
    std::lock_guard lock(mutex_);
    captures_.push_back(capture);
  }
  void detach(LogCapture::Sink* capture) {
    std::lock_guard lock(mutex_);
    captures_.erase(std::remove(captures_.begin(), captures_.end(), capture), captures_.end());
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::vector<LogCapture::Sink*> captures_;
};

struct Registry {
  std::vector<spdlog::sink_ptr> outputs;
  std::shared_ptr<CaptureHub> hub = std::make_shared<CaptureHub>();
  std::atomic<spdlog::level::level_enum> outputLevel{spdlog::level::info};
  std::array<std::unique_ptr<Logger>, categories.size()> loggers;

  Registry() {
    auto stderrSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelFlag>('*').set_pattern("%H:%M:%S.%e [%n] %*: %v");
    stderrSink->set_formatter(std::move(formatter));
    outputs.push_back(stderrSink);
#ifdef VANTEL_HAS_SYSTEMD
    struct stat info {};
    if (::stat("/run/systemd/journal/socket", &info) == 0) {
      outputs.push_back(std::make_shared<JournalSink>());
    }
#endif
    outputLevel = spdlogLevel(initialLevel());
    for (auto& sink : outputs) sink->set_level(outputLevel);
    hub->set_level(spdlog::level::trace);
    std::vector<spdlog::sink_ptr> all = outputs;
    all.push_back(hub);
    for (std::size_t i = 0; i < categories.size(); ++i) {
      auto logger = std::make_shared<spdlog::logger>(std::string(logCategoryName(categories[i])),
                                                     all.begin(), all.end());
      logger->set_level(outputLevel);
      logger->flush_on(spdlog::level::err);
      loggers[i] = std::make_unique<Logger>(std::move(logger));
    }
  }

  // Loggers skip formatting below the output level; while a capture is on they pass
  // everything. Counted under one lock, so that captures coming and going on several threads
  // and level changes always leave the loggers right.
  void changeLevels(int captureChange, std::optional<LogLevel> level = std::nullopt) {
    std::lock_guard lock(levelMutex);
    captureCount += captureChange;
    if (level) {
      outputLevel = spdlogLevel(*level);
      for (auto& sink : outputs) sink->set_level(outputLevel);
    }
    const auto loggerLevel = captureCount > 0 ? spdlog::level::trace : outputLevel.load();
    for (auto& logger : loggers) logger->raw().set_level(loggerLevel);
  }

 private:
  std::mutex levelMutex;
  int captureCount = 0;
};

// Never destroyed: detached threads (the forwarder's accept and relay threads) may still log
// while the process exits, after static destructors have run.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

int journalPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
  }
  return LOG_NOTICE;
}

std::string_view logCategoryName(LogCategory category) {
  switch (category) {
    case LogCategory::app: return "app";
    case LogCategory::usbmux: return "usbmux";
    case LogCategory::wda: return "wda";
    case LogCategory::capture: return "capture";
    case LogCategory::bluetooth: return "bluetooth";
  }
  return "app";
}

Logger& Log::forCategory(LogCategory category) { return *registry().loggers[static_cast<std::size_t>(category)]; }
Logger& Log::app() { return forCategory(LogCategory::app); }
Logger& Log::usbmux() { return forCategory(LogCategory::usbmux); }
Logger& Log::wda() { return forCategory(LogCategory::wda); }
Logger& Log::capture() { return forCategory(LogCategory::capture); }
Logger& Log::bluetooth() { return forCategory(LogCategory::bluetooth); }

void Log::setLevel(LogLevel level) { registry().changeLevels(0, level); }

class LogCapture::Sink {
 public:
  void add(const spdlog::details::log_msg& msg) {
    LogCategory category = LogCategory::app;
    for (auto candidate : categories) {
      if (logCategoryName(candidate) == std::string_view(msg.logger_name.data(), msg.logger_name.size())) {
        category = candidate;
      }
    }
    std::lock_guard lock(mutex_);
    lines_.push_back(Line{category, ourLevel(msg.level), std::string(msg.payload.data(), msg.payload.size())});
  }
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

void CaptureHub::sink_it_(const spdlog::details::log_msg& msg) {
  for (auto* capture : captures_) capture->add(msg);
}

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  auto& reg = registry();
  reg.hub->attach(sink_.get());
  reg.changeLevels(+1);
}

LogCapture::~LogCapture() {
  auto& reg = registry();
  reg.hub->detach(sink_.get());
  reg.changeLevels(-1);
}

std::vector<LogCapture::Line> LogCapture::lines() const { return sink_->lines(); }

bool LogCapture::contains(std::string_view message) const {
  const auto all = sink_->lines();
  return std::any_of(all.begin(), all.end(), [&](const Line& line) { return line.message == message; });
}

std::vector<std::string> LogCapture::messages(LogCategory category) const {
  std::vector<std::string> result;
  for (const auto& line : sink_->lines()) {
    if (line.category == category) result.push_back(line.message);
  }
  return result;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace vantel
