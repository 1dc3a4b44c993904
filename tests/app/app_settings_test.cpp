#include <gtest/gtest.h>

#include <map>

#include "app/app_settings.hpp"
#include "core/settings/in_memory_defaults.hpp"

namespace vantel {
namespace {

struct Fixture {
  InMemoryDefaults defaults;
  std::map<std::string, std::string, std::less<>> environment;
  AppSettings settings{defaults, "/home/u/.local/share", [this](std::string_view name) -> std::optional<std::string> {
                         auto it = environment.find(name);
                         if (it == environment.end()) return std::nullopt;
                         return it->second;
                       }};
};

TEST(AppSettings, ControlModeNeedsDeveloperModeAndTheExactText) {
  struct Case {
    std::optional<DefaultsValue> developer;
    std::optional<DefaultsValue> mode;
    ControlMode expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ControlMode::bluetooth},
      {false, std::string("webDriverAgent"), ControlMode::bluetooth},
      {true, std::string("webDriverAgent"), ControlMode::webDriverAgent},
      {true, std::string("WebDriverAgent"), ControlMode::bluetooth},
      {true, std::string("bluetooth"), ControlMode::bluetooth},
      {true, std::string("nonsense"), ControlMode::bluetooth},
      {true, std::int64_t{1}, ControlMode::bluetooth},
      {true, std::nullopt, ControlMode::bluetooth},
      {std::string("YES"), std::string("webDriverAgent"), ControlMode::webDriverAgent},
      {std::int64_t{1}, std::string("webDriverAgent"), ControlMode::webDriverAgent},
      {std::string("no"), std::string("webDriverAgent"), ControlMode::bluetooth},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Fixture f;
    if (cases[i].developer) f.defaults.set(SettingsKey::developerMode, *cases[i].developer);
    if (cases[i].mode) f.defaults.set(SettingsKey::controlMode, *cases[i].mode);
    EXPECT_EQ(f.settings.controlMode(), cases[i].expected) << "case " << i;
  }
}

TEST(AppSettings, ObjectBooleansDefaultToTrueUnlessABooleanIsStored) {
  using Getter = bool (AppSettings::*)() const;
  const std::vector<std::pair<std::string_view, Getter>> keys = {
      {SettingsKey::autoOrientation, &AppSettings::autoOrientation},
      {SettingsKey::autoLaunchWDA, &AppSettings::autoLaunch},
      {SettingsKey::followRotation, &AppSettings::followRotation},
  };
  for (const auto& [key, getter] : keys) {
    Fixture f;
    EXPECT_TRUE((f.settings.*getter)()) << key << " absent";
    f.defaults.set(key, std::string("false"));
    EXPECT_TRUE((f.settings.*getter)()) << key << " as text";
    f.defaults.set(key, std::int64_t{0});
    EXPECT_TRUE((f.settings.*getter)()) << key << " as number";
    f.defaults.set(key, false);
    EXPECT_FALSE((f.settings.*getter)()) << key << " false";
    f.defaults.set(key, true);
    EXPECT_TRUE((f.settings.*getter)()) << key << " true";
  }
}

TEST(AppSettings, PlainBooleansDefaultToFalse) {
  using Getter = bool (AppSettings::*)() const;
  const std::vector<std::pair<std::string_view, Getter>> keys = {
      {SettingsKey::developerMode, &AppSettings::developerMode},
      {SettingsKey::invertScroll, &AppSettings::invertScroll},
      {SettingsKey::playAudio, &AppSettings::playAudio},
      {SettingsKey::desktopShortcutsToPhone, &AppSettings::desktopShortcutsToPhone},
  };
  for (const auto& [key, getter] : keys) {
    Fixture f;
    EXPECT_FALSE((f.settings.*getter)()) << key;
    f.defaults.set(key, true);
    EXPECT_TRUE((f.settings.*getter)()) << key;
    f.defaults.set(key, std::vector<std::string>{"x"});
    EXPECT_FALSE((f.settings.*getter)()) << key;
  }
}

TEST(AppSettings, OrientationPerPostureWithFallbackToUpright) {
  Fixture f;
  EXPECT_EQ(f.settings.orientation(false), PanelOrientation::upright);
  f.settings.setOrientation(PanelOrientation::topLeft, true);
  EXPECT_EQ(f.defaults.string(SettingsKey::pointerOrientationLandscape), "topLeft");
  EXPECT_EQ(f.settings.orientation(true), PanelOrientation::topLeft);
  EXPECT_EQ(f.settings.orientation(false), PanelOrientation::upright);
  f.settings.setOrientation(PanelOrientation::upsideDown, false);
  EXPECT_EQ(f.settings.orientation(false), PanelOrientation::upsideDown);
  f.defaults.set(SettingsKey::pointerOrientationPortrait, std::string("sideways"));
  EXPECT_EQ(f.settings.orientation(false), PanelOrientation::upright);
  f.defaults.set(SettingsKey::pointerOrientationPortrait, true);
  EXPECT_EQ(f.settings.orientation(false), PanelOrientation::upright);
}

TEST(AppSettings, WebDriverAgentPathFallsBackToTheDataDirectory) {
  Fixture f;
  const std::string fallback = "/home/u/.local/share/Vantel/WebDriverAgent/WebDriverAgent.xcodeproj";
  EXPECT_EQ(f.settings.wdaPath(), fallback);
  f.defaults.set(SettingsKey::wdaProjectPath, std::string(""));
  EXPECT_EQ(f.settings.wdaPath(), fallback);
  f.defaults.set(SettingsKey::wdaProjectPath, std::string("/src/WebDriverAgent.xcodeproj"));
  EXPECT_EQ(f.settings.wdaPath(), "/src/WebDriverAgent.xcodeproj");
  EXPECT_EQ(f.settings.teamID(), "");
}

TEST(AppSettings, VideoSourceIsAutomaticUnlessAnIdentifierIsStored) {
  Fixture f;
  EXPECT_EQ(f.settings.videoSource(), "");
  f.defaults.set(SettingsKey::videoSource, true);
  EXPECT_EQ(f.settings.videoSource(), "");
  f.defaults.set(SettingsKey::videoSource, std::string("serial:Acme_Grabber_0042"));
  EXPECT_EQ(f.settings.videoSource(), "serial:Acme_Grabber_0042");
}

TEST(AppSettings, DemoAndAppearanceFromTheEnvironment) {
  Fixture f;
  EXPECT_EQ(f.settings.demo(), std::nullopt);
  f.environment["VTL_APPEARANCE"] = "dark";
  EXPECT_FALSE(f.settings.forcesDarkAppearance());  // only in demo mode
  f.environment["VTL_DEMO"] = "";
  EXPECT_EQ(f.settings.demo(), std::string(""));
  EXPECT_TRUE(f.settings.forcesDarkAppearance());
  f.environment["VTL_APPEARANCE"] = "Dark";
  EXPECT_FALSE(f.settings.forcesDarkAppearance());
}

TEST(ControlMode, RawValuesInPickerOrder) {
  EXPECT_EQ(ControlModes::rawValue(ControlModes::allCases[0]), "bluetooth");
  EXPECT_EQ(ControlModes::rawValue(ControlModes::allCases[1]), "webDriverAgent");
  EXPECT_EQ(ControlModes::fromRawValue("webDriverAgent"), ControlMode::webDriverAgent);
  EXPECT_EQ(ControlModes::fromRawValue("wda"), std::nullopt);
}

}  // namespace
}  // namespace vantel
