#include "ui/settings_defaults.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "core/runtime/log.hpp"
#include "ui/json_settings_format.hpp"

namespace vantel {
namespace {

class SettingsDefaultsTest : public ::testing::Test {
 protected:
  QString path() const { return directory_.filePath(QStringLiteral("Vantel/Vantel.json")); }

  void writeFile(const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(directory_.filePath(QStringLiteral("Vantel"))));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
  }

  // The file as the format reads it.
  JsonSettingsFormat::Values readFile() const {
    QFile file(path());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto values = JsonSettingsFormat::read(file.readAll().toStdString());
    EXPECT_TRUE(values.has_value());
    return values.value_or(JsonSettingsFormat::Values{});
  }

  // What each "Vantel.json.bad-<date>" beside the file holds (a folder reads as empty).
  std::vector<QByteArray> setAsideContents() const {
    std::vector<QByteArray> contents;
    const QDir folder(QFileInfo(path()).absolutePath());
    for (const QString& name : folder.entryList({QStringLiteral("Vantel.json.bad-*")}, QDir::AllEntries | QDir::Hidden)) {
      QFile file(folder.filePath(name));
      contents.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return contents;
  }

  QTemporaryDir directory_;
};

TEST_F(SettingsDefaultsTest, EveryKindOfValueReadsBackAsItWasSet) {
  const std::vector<std::pair<std::string, DefaultsValue>> cases = {
      {"true", true},
      {"false", false},
      {"zero", std::int64_t{0}},
      {"negative", std::int64_t{-42}},
      {"large", std::int64_t{4'611'686'018'427'387'905}},  // beyond what a double holds exactly
      {"whole real", 3.0},
      {"real", 0.25},
      {"text", std::string("Réglages > Bluetooth > « cet ordinateur »")},
      {"empty text", std::string()},
      {"text that looks like a Boolean", std::string("true")},
      {"list", std::vector<std::string>{"A1B2C3D4-0000", "Écran", ""}},
      {"empty list", std::vector<std::string>{}},
  };
  {
    auto store = SettingsDefaults::open(path());
    for (const auto& [key, value] : cases) store->set(key, value);
  }
  const auto reopened = SettingsDefaults::open(path());
  const auto onDisk = readFile();
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(reopened->object(key), value);
    EXPECT_EQ(onDisk.at(key), value);
  }
  EXPECT_EQ(reopened->storedBoolean("text that looks like a Boolean"), std::nullopt);
  // A store on a copy of the file reads what was really written.
  const QString copy = directory_.filePath(QStringLiteral("copy/Vantel.json"));
  ASSERT_TRUE(QDir().mkpath(directory_.filePath(QStringLiteral("copy"))));
  ASSERT_TRUE(QFile::copy(path(), copy));
  const auto fresh = SettingsDefaults::open(copy);
  for (const auto& [key, value] : cases) EXPECT_EQ(fresh->object(key), value) << key;
}

TEST_F(SettingsDefaultsTest, RemovedAndUnknownKeysAreAbsent) {
  auto store = SettingsDefaults::open(path());
  store->set("teamID", std::string("ABCDE12345"));
  store->remove("teamID");
  store->remove("never set");
  EXPECT_EQ(store->object("teamID"), std::nullopt);
  EXPECT_EQ(store->object("never set"), std::nullopt);
  EXPECT_FALSE(readFile().contains("teamID"));
}

TEST_F(SettingsDefaultsTest, FileWrittenByHandKeepsItsTypesAndSkipsWhatTheStoreCannotHold) {
  writeFile(R"({"autoOrientation": "yes", "developerMode": true, "count": 3, "ratio": 3.0,
               "mixed": ["a", 1], "nested": {"a": 1}, "nothing": null})");
  const auto store = SettingsDefaults::open(path());
  EXPECT_EQ(store->object("autoOrientation"), DefaultsValue(std::string("yes")));
  EXPECT_EQ(store->storedBoolean("autoOrientation"), std::nullopt);
  EXPECT_EQ(store->object("developerMode"), DefaultsValue(true));
  EXPECT_EQ(store->object("count"), DefaultsValue(std::int64_t{3}));
  EXPECT_EQ(store->object("ratio"), DefaultsValue(3.0));
  for (const char* key : {"mixed", "nested", "nothing"}) EXPECT_EQ(store->object(key), std::nullopt) << key;
}

// The file cannot be read when the store opens: it is set aside, the run starts from the
// defaults, and what the user sets now is on disk for the next start.
TEST_F(SettingsDefaultsTest, UnreadableFileAtStartIsSetAsideAndNewSettingsAreSaved) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    QByteArray setAside;  // what the bad file holds; empty for a folder
  };
  const std::vector<Case> cases = {
      {"contents are not JSON", [this] { writeFile("{ not json"); }, "{ not json"},
      {"a JSON value that is not an object", [this] { writeFile("[\"trustedDevices\"]"); }, "[\"trustedDevices\"]"},
      {"a folder in the file's place", [this] { ASSERT_TRUE(QDir().mkpath(path())); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir fresh;
    directory_.swap(fresh);
    c.spoil();

    LogCapture capture;
    {
      auto store = SettingsDefaults::open(path());
      EXPECT_EQ(store->object("developerMode"), std::nullopt);
      EXPECT_NE(store->problem().find("mis de côté"), std::string::npos) << store->problem();
      store->set("trustedDevices", std::vector<std::string>{"A1B2"});
    }
    EXPECT_EQ(SettingsDefaults::open(path())->object("trustedDevices"),
              DefaultsValue(std::vector<std::string>{"A1B2"}));
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(setAsideContents(), std::vector<QByteArray>{c.setAside});
  }
}

// The file goes bad while the application runs (another program, an editor that crashed):
// what the store knows is written whole in its place, and the bad file is kept beside it.
TEST_F(SettingsDefaultsTest, FileSpoiledWhileRunningIsSetAsideAndEverySettingIsWrittenAgain) {
  struct Case {
    const char* name;
    QByteArray garbage;
  };
  const std::vector<Case> cases = {
      {"a typo made by hand", "{\"trustedDevices\": [\"A1B2\"], \"developerMode\": tru }"},
      {"half a file", "{\"trustedDevices\": [\"A1"},
      {"zeros left by a crash", QByteArray(64, '\0')},
  };
  for (const bool byWrite : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byWrite ? ", then a write" : ", then a read"));
      QTemporaryDir fresh;
      directory_.swap(fresh);
      auto store = SettingsDefaults::open(path());
      store->set("trustedDevices", std::vector<std::string>{"A1B2"});
      store->set("followRotation", false);
      writeFile(c.garbage);

      LogCapture capture;
      if (byWrite) {
        store->set("pointerOrientationLandscape", std::string("topRight"));
      } else {
        EXPECT_EQ(store->object("followRotation"), DefaultsValue(false));
      }
      const auto onDisk = readFile();
      EXPECT_EQ(onDisk.at("trustedDevices"), DefaultsValue(std::vector<std::string>{"A1B2"}));
      EXPECT_EQ(onDisk.at("followRotation"), DefaultsValue(false));
      EXPECT_EQ(onDisk.size(), byWrite ? 3u : 2u);
      EXPECT_EQ(setAsideContents(), std::vector<QByteArray>{c.garbage});
      const auto lines = capture.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, LogLevel::error);
      EXPECT_NE(lines[0].message.find(path().toStdString()), std::string::npos);
      EXPECT_NE(store->problem().find("réécrit les réglages"), std::string::npos) << store->problem();
    }
  }
}

// A hand edit counts at once, as long as it is a settings file.
TEST_F(SettingsDefaultsTest, FileEditedWhileRunningIsReadAtTheNextUse) {
  auto store = SettingsDefaults::open(path());
  store->set("followRotation", true);
  writeFile(R"({"followRotation": false, "teamID": "ABCDE12345"})");
  EXPECT_EQ(store->object("followRotation"), DefaultsValue(false));
  store->set("playAudio", true);
  EXPECT_EQ(readFile().size(), 3u);
  EXPECT_EQ(store->problem(), "");
}

// Settings that cannot be kept are said to the user, once in the log, and live on in memory.
TEST_F(SettingsDefaultsTest, SettingsThatCannotBeSavedAreSaidAndKeptForTheRun) {
  // A file where the config folder should be: nothing can be created under it, even by root.
  QFile blocker(directory_.filePath(QStringLiteral("Vantel")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  LogCapture capture;
  auto store = SettingsDefaults::open(path());
  int told = 0;
  store->setProblemListener([&] { ++told; });
  EXPECT_NE(store->problem().find("ne peuvent pas être enregistrés"), std::string::npos) << store->problem();
  EXPECT_NE(store->problem().find("perdus à la fermeture"), std::string::npos);
  store->set("developerMode", true);
  store->remove("teamID");
  EXPECT_EQ(store->object("developerMode"), DefaultsValue(true));
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(told, 0);  // nothing new to say

  // The folder becomes usable: the next write saves everything and the warning goes.
  ASSERT_TRUE(QFile::remove(blocker.fileName()));
  store->set("playAudio", true);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(store->problem(), "");
  EXPECT_EQ(readFile().size(), 2u);
}

// QSettings took "Vantel.json.lock" around every write and, when a kill left it behind, blocked
// the next one (and the window with it). A lock file held by someone else holds no write.
TEST_F(SettingsDefaultsTest, LockFileHeldByAnotherNeverHoldsAWrite) {
  writeFile(R"({"followRotation": false})");
  QLockFile held(path() + QStringLiteral(".lock"));
  ASSERT_TRUE(held.lock());
  auto store = SettingsDefaults::open(path());
  store->set("trustedDevices", std::vector<std::string>{"A1B2"});
  EXPECT_EQ(readFile().size(), 2u);
}

TEST_F(SettingsDefaultsTest, ThreadsWritingTheSameFileLoseNothing) {
  const auto first = SettingsDefaults::open(path());
  const auto second = SettingsDefaults::open(path());
  constexpr int threads = 4, keysPerThread = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      Defaults& store = t % 2 == 0 ? *first : *second;
      for (int i = 0; i < keysPerThread; ++i) {
        const std::string key = "key " + std::to_string(t) + "." + std::to_string(i);
        store.set(key, std::int64_t{i});
        EXPECT_EQ(store.object(key), DefaultsValue(std::int64_t{i}));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(readFile().size(), threads * keysPerThread);
}

}  // namespace
}  // namespace vantel
