#pragma once
// Builds WebDriverAgent and starts it on the phone by running the platform's build tool as a
// child process; keeps the tail of its output, reports its exit, and turns typical failures
// into one French sentence (`diagnose`).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/child_process.hpp"

namespace vantel {

struct WDARunnerError {
  enum class Case { wdaProjectMissing, invalidTeamID, invalidUDID };

  static WDARunnerError wdaProjectMissing(std::string path) { return {Case::wdaProjectMissing, std::move(path)}; }
  static WDARunnerError invalidTeamID() { return {Case::invalidTeamID, {}}; }
  static WDARunnerError invalidUDID() { return {Case::invalidUDID, {}}; }

  Case kind = Case::invalidTeamID;
  std::string path;  // wdaProjectMissing only

  std::string description() const;
  bool operator==(const WDARunnerError&) const = default;
};

// Why `launch` refused or failed to start anything.
using WDALaunchFailure = std::variant<WDARunnerError, ProcessLaunchError>;
std::string describe(const WDALaunchFailure& failure);

class WDARunner : public std::enable_shared_from_this<WDARunner> {
 public:
  using ExitHandler = std::function<void(std::int32_t status, std::string tail)>;

  static constexpr std::string_view buildTool = "/usr/bin/xcrun";
  static constexpr std::size_t maxLines = 200;
  static constexpr std::size_t exitTailLines = 15;

  // `executable` stands in for the build tool in tests.
  static std::shared_ptr<WDARunner> create(std::string executable = std::string(buildTool));

  // Validates, stops an earlier process, then starts the build tool and returns; `onExit`
  // runs later on a background thread, once, when that process ends.
  std::optional<WDALaunchFailure> launch(const std::string& udid, const std::string& teamID,
                                         const std::string& projectPath, ExitHandler onExit);
  // Asks the running process, if any, to terminate; its exit is still reported.
  void stop();

  bool isRunning() const;
  std::vector<std::string> lastLines() const;
  // The last `count` output lines (fewer if there are fewer), joined with line feeds.
  std::string tail(std::size_t count) const;

  static std::string diagnose(std::string_view text);

 private:
  explicit WDARunner(std::string executable) : executable_(std::move(executable)) {}
  void append(std::string_view text);

  const std::string executable_;
  mutable std::mutex lock_;  // guards process_ and lastLines_
  std::shared_ptr<ChildProcess> process_;
  std::deque<std::string> lastLines_;
};

}  // namespace vantel
