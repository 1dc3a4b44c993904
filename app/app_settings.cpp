#include "app/app_settings.hpp"

#include <cstdlib>

namespace vantel {

AppSettings::Environment AppSettings::processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

AppSettings::AppSettings(Defaults& defaults, std::string dataDirectory, Environment environment)
    : defaults_(defaults), dataDirectory_(std::move(dataDirectory)), environment_(std::move(environment)) {}

std::optional<std::string> AppSettings::demo() const { return environment_("VTL_DEMO"); }

bool AppSettings::forcesDarkAppearance() const {
  return demo().has_value() && environment_("VTL_APPEARANCE") == std::optional<std::string>("dark");
}

ControlMode AppSettings::controlMode() const {
  if (!developerMode()) return ControlMode::bluetooth;
  return defaults_.string(SettingsKey::controlMode) == std::optional<std::string>("webDriverAgent")
             ? ControlMode::webDriverAgent
             : ControlMode::bluetooth;
}

bool AppSettings::developerMode() const { return defaults_.boolean(SettingsKey::developerMode); }
bool AppSettings::invertScroll() const { return defaults_.boolean(SettingsKey::invertScroll); }
bool AppSettings::playAudio() const { return defaults_.boolean(SettingsKey::playAudio); }
bool AppSettings::desktopShortcutsToPhone() const { return defaults_.boolean(SettingsKey::desktopShortcutsToPhone); }

bool AppSettings::booleanDefaultingToTrue(std::string_view key) const {
  return defaults_.storedBoolean(key).value_or(true);
}

bool AppSettings::autoOrientation() const { return booleanDefaultingToTrue(SettingsKey::autoOrientation); }
bool AppSettings::autoLaunch() const { return booleanDefaultingToTrue(SettingsKey::autoLaunchWDA); }
bool AppSettings::followRotation() const { return booleanDefaultingToTrue(SettingsKey::followRotation); }

std::string AppSettings::teamID() const { return defaults_.string(SettingsKey::teamID).value_or(""); }

std::string AppSettings::videoSource() const { return defaults_.string(SettingsKey::videoSource).value_or(""); }

namespace {
std::string_view orientationKey(bool landscape) {
  return landscape ? SettingsKey::pointerOrientationLandscape : SettingsKey::pointerOrientationPortrait;
}
}  // namespace

PanelOrientation AppSettings::orientation(bool landscape) const {
  const auto raw = defaults_.string(orientationKey(landscape));
  if (!raw) return PanelOrientation::upright;
  return PanelOrientations::fromRawValue(*raw).value_or(PanelOrientation::upright);
}

void AppSettings::setOrientation(PanelOrientation orientation, bool landscape) {
  defaults_.set(orientationKey(landscape), std::string(PanelOrientations::rawValue(orientation)));
}

std::string AppSettings::wdaPath() const {
  auto stored = defaults_.string(SettingsKey::wdaProjectPath);
  if (stored && !stored->empty()) return *stored;
  return defaultWDAPath();
}

std::optional<std::string> AppSettings::wdaLaunchCommand() const {
  auto stored = defaults_.string(SettingsKey::wdaLaunchCommand);
  if (!stored) return std::nullopt;
  if (stored->find_first_not_of(" \t\r\n") == std::string::npos) return std::string();
  return stored;
}

std::string AppSettings::defaultWDAPath() const {
  std::string path = dataDirectory_;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Vantel/WebDriverAgent/WebDriverAgent.xcodeproj";
}

}  // namespace vantel
