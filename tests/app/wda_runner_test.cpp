#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/output_decoder.hpp"
#include "app/wda_runner.hpp"
#include "core/runtime/log.hpp"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* udid = "00008030-001A2B3C4D5E6F70";
constexpr const char* teamID = "ABCDE12345";

// Exits reported by the runner, shared with its background thread.
class ExitRecorder {
 public:
  struct Exit {
    std::int32_t status;
    std::string tail;
  };

  static WDARunner::ExitHandler handler(const std::shared_ptr<ExitRecorder>& recorder) {
    return [recorder](std::int32_t status, std::string tail) {
      {
        std::lock_guard lock(recorder->mutex_);
        recorder->exits_.push_back({status, std::move(tail)});
      }
      recorder->changed_.notify_all();
    };
  }

  // Blocks until the `n`th exit (from 1) has been reported.
  Exit waitFor(std::size_t n = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return exits_.size() >= n; });
    return exits_[n - 1];
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return exits_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Exit> exits_;
};

class WDARunnerTest : public ::testing::Test {
 protected:
  WDARunnerTest() {
    fs::create_directories(project);
    writeTool("exec sleep 60\n");  // until stopped
  }
  ~WDARunnerTest() override { fs::remove_all(root); }

  // The fake build tool: a shell script standing for xcrun. It is the tool, not a shell
  // the runner goes through.
  void writeTool(const std::string& body) {
    std::ofstream(tool) << "#!/bin/sh\n" << body;
    fs::permissions(tool, fs::perms::owner_all);
  }

  std::optional<WDALaunchFailure> launch(const std::string& projectPath) {
    return runner->launch(udid, teamID, projectPath, ExitRecorder::handler(exits));
  }

  const fs::path root = fs::temp_directory_path() / ("vantel-runner-" + std::to_string(::getpid()));
  // Spaces and shell syntax in the path prove that no shell reads the arguments.
  const fs::path project = root / "my projects; $(touch pwned) 'x'" / "WebDriverAgent.xcodeproj";
  const fs::path tool = root / "xcrun";
  std::shared_ptr<WDARunner> runner = WDARunner::create(tool.string());
  std::shared_ptr<ExitRecorder> exits = std::make_shared<ExitRecorder>();
};

TEST_F(WDARunnerTest, PassesTheArgumentsInOrderAndTheExitStatus) {
  writeTool("for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done\necho \"cwd $(pwd -P)\" >&2\nexit 3\n");
  LogCapture log;
  ASSERT_EQ(launch(project.string()), std::nullopt);
  const auto exit = exits->waitFor();
  EXPECT_EQ(exit.status, 3);
  const std::vector<std::string> expected = {"xcodebuild",
                                             "test",
                                             "-project",
                                             project.string(),
                                             "-scheme",
                                             "WebDriverAgentRunner",
                                             "-destination",
                                             std::string("id=") + udid,
                                             "-allowProvisioningUpdates",
                                             std::string("DEVELOPMENT_TEAM=") + teamID,
                                             "CODE_SIGN_STYLE=Automatic",
                                             "cwd " + fs::current_path().string()};
  EXPECT_THAT(runner->lastLines(), ElementsAreArray(expected));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(runner->isRunning());
  EXPECT_TRUE(log.contains("xcodebuild started for WDA"));
  EXPECT_TRUE(log.contains("xcodebuild exited with 3"));
}

TEST_F(WDARunnerTest, KeepsTheLast200LinesAndReportsTheLast15) {
  // Odd lines on standard error: both streams share the pipe. Blank lines add nothing.
  writeTool(
      "i=1\nwhile [ $i -le 250 ]; do\n"
      "  if [ $((i % 2)) -eq 1 ]; then echo \"line $i\" >&2; else echo \"line $i\"; fi\n"
      "  echo\n  i=$((i + 1))\ndone\n");
  ASSERT_EQ(launch(project.string()), std::nullopt);
  const auto exit = exits->waitFor();
  EXPECT_EQ(exit.status, 0);
  const auto lines = runner->lastLines();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "line 51");
  EXPECT_EQ(lines.back(), "line 250");
  std::string tail;
  for (int i = 236; i <= 250; ++i) tail += (i > 236 ? "\nline " : "line ") + std::to_string(i);
  EXPECT_EQ(exit.tail, tail);
  EXPECT_EQ(runner->tail(WDARunner::exitTailLines), tail);
}

TEST_F(WDARunnerTest, OutputThatIsNotUTF8IsDropped) {
  writeTool("printf 'caf\\303\\251 \\377\\n'\n");
  ASSERT_EQ(launch(project.string()), std::nullopt);
  EXPECT_EQ(exits->waitFor().tail, "");
  EXPECT_TRUE(runner->lastLines().empty());
}

TEST_F(WDARunnerTest, StopTerminatesTheProcessAndItsExitIsStillReported) {
  ASSERT_EQ(launch(project.string()), std::nullopt);
  EXPECT_TRUE(runner->isRunning());
  runner->stop();
  EXPECT_FALSE(runner->isRunning());
  EXPECT_EQ(exits->waitFor().status, SIGTERM);
  runner->stop();  // nothing left to stop
  EXPECT_EQ(exits->count(), 1u);
}

TEST_F(WDARunnerTest, ANewLaunchStopsTheEarlierProcess) {
  ASSERT_EQ(launch(project.string()), std::nullopt);
  ASSERT_EQ(launch(project.string()), std::nullopt);
  EXPECT_EQ(exits->waitFor(1).status, SIGTERM);
  EXPECT_TRUE(runner->isRunning());
  runner->stop();
  EXPECT_EQ(exits->waitFor(2).status, SIGTERM);
}

TEST_F(WDARunnerTest, LinesOfEarlierLaunchesAreKept) {
  writeTool("echo built\n");
  ASSERT_EQ(launch(project.string()), std::nullopt);
  exits->waitFor(1);
  ASSERT_EQ(launch(project.string()), std::nullopt);
  EXPECT_EQ(exits->waitFor(2).tail, "built\nbuilt");
  EXPECT_THAT(runner->lastLines(), ElementsAre("built", "built"));
}

TEST_F(WDARunnerTest, RefusedLaunchesLeaveAnEarlierProcessRunning) {
  ASSERT_EQ(launch(project.string()), std::nullopt);
  const fs::path plainFile = root / "WebDriverAgent.xcodeproj";
  std::ofstream(plainFile) << "not a project";
  struct Case {
    std::string udid, teamID, projectPath;
    WDARunnerError error;
    std::string description;
  };
  const Case cases[] = {
      {udid, "abcde12345", project.string(), WDARunnerError::invalidTeamID(),
       "Team ID invalide (10 caractères, majuscules et chiffres). Réglez-le dans les Préférences."},
      {"", teamID, project.string(), WDARunnerError::invalidUDID(), "Identifiant d'iPhone invalide."},
      {"00008030-001A2B3C4D5E6F70 -quiet", teamID, project.string(), WDARunnerError::invalidUDID(),
       "Identifiant d'iPhone invalide."},
      {udid, teamID, plainFile.string(), WDARunnerError::wdaProjectMissing(plainFile.string()),
       "WebDriverAgent introuvable : " + plainFile.string() + ". Lancez scripts/setup-wda.sh."},
      // The team ID is checked first.
      {"bad", "bad", "/nowhere", WDARunnerError::invalidTeamID(),
       "Team ID invalide (10 caractères, majuscules et chiffres). Réglez-le dans les Préférences."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const auto failure = runner->launch(c.udid, c.teamID, c.projectPath, ExitRecorder::handler(exits));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, WDALaunchFailure(c.error));
    EXPECT_EQ(describe(*failure), c.description);
    EXPECT_TRUE(runner->isRunning());
  }
  runner->stop();
  EXPECT_EQ(exits->waitFor().status, SIGTERM);
  EXPECT_EQ(exits->count(), 1u);
}

TEST_F(WDARunnerTest, AMissingBuildToolFailsToLaunchWithAFrenchDescription) {
  runner = WDARunner::create((root / "bin" / "xcrun").string());
  const auto failure = launch(project.string());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, WDALaunchFailure(ProcessLaunchError{ENOENT, (root / "bin" / "xcrun").string()}));
  EXPECT_EQ(describe(*failure), "Le fichier « xcrun » n'existe pas.");
  EXPECT_FALSE(runner->isRunning());
}

TEST(WDARunner, DiagnoseTakesTheFirstMatchingRowIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Device is LOCKED. Enable DEVELOPER MODE first",
       "Activez le Mode développeur sur l'iPhone : Réglages > Confidentialité et sécurité > Mode développeur."},
      {"The app has not been explicitly trusted by the user",
       "Faites confiance au profil développeur : Réglages > Général > VPN et gestion de l'appareil."},
      {"Untrusted Developer; no profiles for 'com.facebook.WebDriverAgentRunner'",
       "Faites confiance au profil développeur : Réglages > Général > VPN et gestion de l'appareil."},
      {"error: Invalid code signature",
       "Faites confiance au profil développeur : Réglages > Général > VPN et gestion de l'appareil."},
      {"No profiles for 'x' were found",
       "Signature impossible : vérifiez le Team ID et que votre compte Apple est ajouté dans Xcode > Réglages > "
       "Comptes."},
      {"Provisioning profile failed; device locked",
       "Signature impossible : vérifiez le Team ID et que votre compte Apple est ajouté dans Xcode > Réglages > "
       "Comptes."},
      {"Code Signing Error",
       "Signature impossible : vérifiez le Team ID et que votre compte Apple est ajouté dans Xcode > Réglages > "
       "Comptes."},
      {"the device is Locked", "Déverrouillez l'iPhone puis réessayez."},
      {"** TEST FAILED **", "WebDriverAgent s'est arrêté. Voir la console pour le détail."},
      {"", "WebDriverAgent s'est arrêté. Voir la console pour le détail."},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(WDARunner::diagnose(text), message) << text;
}

TEST(OutputDecoder, DropsChunksThatAreNotUTF8AndJoinsACutCharacter) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::optional<std::string>> texts;
  };
  const Case cases[] = {
      {"plain", {"build\n", "done"}, {"build\n", "done"}},
      {"invalid byte drops its chunk only", {"ok\n", "bad \xFF\n", "next\n"}, {"ok\n", std::nullopt, "next\n"}},
      {"é cut between two reads", {"caf\xC3", "\xA9 ok\n"}, {"caf", "\xC3\xA9 ok\n"}},
      {"emoji cut twice", {"\xF0\x9F", "\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!"}},
      {"a cut that never completes spoils only its own chunk", {"caf\xC3", "x\n", "\xA9"}, {"caf", "x\n", std::nullopt}},
      {"lone continuation byte", {"\x80" "abc"}, {std::nullopt}},
      // Starts that no valid character has drop their own chunk, not the next one.
      {"surrogate start at the end", {"ok \xED\xA0", "next\n"}, {std::nullopt, "next\n"}},
      {"overlong start at the end", {"\xE0\x80", "next\n"}, {std::nullopt, "next\n"}},
      {"start past U+10FFFF at the end", {"ok \xF4\x90", "next\n"}, {std::nullopt, "next\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputDecoder decoder;
    std::vector<std::optional<std::string>> texts;
    for (const auto& chunk : c.chunks) texts.push_back(decoder.decode(chunk));
    EXPECT_EQ(texts, c.texts);
  }
}

}  // namespace
}  // namespace vantel
