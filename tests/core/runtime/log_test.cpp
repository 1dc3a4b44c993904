#include <gtest/gtest.h>
#include <syslog.h>

#include <thread>
#include <vector>

#include "core/runtime/log.hpp"

namespace vantel {
namespace {

TEST(Log, CaptureSeesEveryLevelWithItsCategory) {
  LogCapture capture;
  Log::bluetooth().debug("debug {}", 1);
  Log::usbmux().info("info");
  Log::wda().notice("keys: {} chars", 5);
  Log::capture().error("error");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].category, LogCategory::bluetooth);
  EXPECT_EQ(lines[0].level, LogLevel::debug);
  EXPECT_EQ(lines[0].message, "debug 1");
  EXPECT_EQ(lines[1].level, LogLevel::info);
  EXPECT_EQ(lines[2].level, LogLevel::notice);
  EXPECT_TRUE(capture.contains("keys: 5 chars"));
  EXPECT_EQ(capture.messages(LogCategory::capture), std::vector<std::string>{"error"});
}

TEST(Log, JournalPrioritiesKeepTheLevelsApart) {
  EXPECT_EQ(journalPriority(LogLevel::debug), LOG_DEBUG);
  EXPECT_EQ(journalPriority(LogLevel::info), LOG_INFO);
  EXPECT_EQ(journalPriority(LogLevel::notice), LOG_NOTICE);
  EXPECT_EQ(journalPriority(LogLevel::error), LOG_ERR);
}

TEST(Log, LoggersFollowTheLevelBackUpAfterDebug) {
  Log::setLevel(LogLevel::debug);
  Log::setLevel(LogLevel::error);
  // Anything below the level is dropped before it is even formatted.
  EXPECT_FALSE(Log::wda().raw().should_log(spdlog::level::trace));
  {
    LogCapture capture;
    Log::wda().debug("seen while capturing");
    EXPECT_TRUE(capture.contains("seen while capturing"));
  }
  EXPECT_FALSE(Log::wda().raw().should_log(spdlog::level::trace));
  Log::setLevel(LogLevel::notice);
}

TEST(Log, CapturesComeAndGoWhileOtherThreadsLog) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) Log::app().debug("busy");
  });
  for (int i = 0; i < 50; ++i) {
    LogCapture capture;
    Log::app().notice("mark {}", i);
    EXPECT_TRUE(capture.contains("mark " + std::to_string(i)));
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vantel
