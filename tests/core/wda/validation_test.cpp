#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/wda/validation.hpp"

namespace vantel {
namespace {

namespace fs = std::filesystem;

TEST(Validation, TeamIDIsTenUpperCaseLettersOrDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"ABCDE12345", true}, {"0123456789", true}, {"abcde12345", false}, {"ABCDE123456", false},
      {"ABCDE1234", false}, {"", false},          {"ABCDE 1234", false}, {"ABCDE12345\n", false},
      {"ABCDÉ1234", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(Validation::isValidTeamID(text), valid) << text;
}

TEST(Validation, UDIDIsTwentyFourToFortyHexDigitsOrDashes) {
  const std::pair<std::string, bool> cases[] = {
      {"00008030-001A2B3C4D5E6F70", true},  // 25 characters
      {"00008030-001A2B3C4D5E6F7G", false},
      {"", false},
      {std::string(24, 'a'), true},
      {std::string(23, 'a'), false},
      {std::string(40, 'F'), true},
      {std::string(41, 'F'), false},
      {"00008030-001a2b3c4d5e6f70;reboot", false},
      {"00008030-001A2B3C4D5E6F70\n", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(Validation::isValidUDID(text), valid) << text;
}

TEST(Validation, ProjectPathIsAnExistingWebDriverAgentProjectFolder) {
  const fs::path root = fs::temp_directory_path() / ("vantel-validation-" + std::to_string(::getpid()));
  fs::create_directories(root / "good" / "WebDriverAgent.xcodeproj");
  fs::create_directories(root / "plain");
  std::ofstream(root / "plain" / "WebDriverAgent.xcodeproj") << "not a folder";
  fs::create_directories(root / "other" / "WebDriverAgentLib.xcodeproj");
  const std::string good = (root / "good" / "WebDriverAgent.xcodeproj").string();
  const std::pair<std::string, bool> cases[] = {
      {good, true},
      {good + "/", true},
      {good + "//", true},
      {(root / "missing" / "WebDriverAgent.xcodeproj").string(), false},
      {(root / "plain" / "WebDriverAgent.xcodeproj").string(), false},
      {(root / "other" / "WebDriverAgentLib.xcodeproj").string(), false},
      {(root / "good").string(), false},
      {"", false},
      {"/", false},
  };
  for (const auto& [path, valid] : cases) EXPECT_EQ(Validation::isValidWDAProject(path), valid) << path;
  fs::remove_all(root);
}

TEST(Validation, NormalizedIDIsLowerCaseWithoutDashes) {
  EXPECT_EQ(Validation::normalizedID("00008030-001A2B3C-4D"), "00008030001a2b3c4d");
  EXPECT_EQ(Validation::normalizedID(""), "");
}

TEST(Validation, MatchPrefersTheSerialNumberThenTheOnlyUSBDevice) {
  const UsbmuxDevice phone{3, "00008030001a2b3c4d5e6f70", "USB"};
  const UsbmuxDevice other{4, "00008101000111112222", "USB"};
  const UsbmuxDevice stranger{5, "aaaabbbbccccddddeeee", "USB"};
  const UsbmuxDevice overNetwork{6, "00008030001a2b3c4d5e6f70", "Network"};
  const std::string captureID = "00008030-001A2B3C4D5E6F70";
  struct Case {
    const char* name;
    std::string captureID;
    std::vector<UsbmuxDevice> devices;
    std::optional<UsbmuxDevice> expected;
  };
  const Case cases[] = {
      {"same digits, other case and dash", captureID, {other, phone}, phone},
      {"serial inside a longer capture ID", "usb-" + captureID + "-video", {other, phone}, phone},
      {"first match wins", captureID, {phone, UsbmuxDevice{7, phone.udid, "USB"}}, phone},
      {"two others: none", captureID, {other, stranger}, std::nullopt},
      {"one other: taken", captureID, {stranger}, stranger},
      {"network never", captureID, {overNetwork}, std::nullopt},
      {"network ignored when counting", captureID, {overNetwork, stranger}, stranger},
      {"empty serial matches nothing", captureID, {UsbmuxDevice{8, "", "USB"}, stranger}, std::nullopt},
      {"no devices", captureID, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Validation::match(c.captureID, c.devices), c.expected);
  }
}

}  // namespace
}  // namespace vantel
