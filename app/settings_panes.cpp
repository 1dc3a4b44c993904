#include "app/settings_panes.hpp"

#include "app/bluetooth_control.hpp"
#include "core/wda/validation.hpp"

namespace vantel {

namespace SettingsPanes {

int controlHeight(bool developerMode) { return developerMode ? 520 : 420; }

std::optional<std::string> teamIDHint(std::string_view teamID) {
  if (teamID.empty() || Validation::isValidTeamID(teamID)) return std::nullopt;
  return "10 caractères, majuscules et chiffres.";
}

std::optional<std::string> projectHint(std::string_view fieldValue, std::string_view defaultPath,
                                       const std::function<bool(std::string_view)>& isValidProject) {
  const std::string_view path = fieldValue.empty() ? defaultPath : fieldValue;
  if (isValidProject(path)) return std::nullopt;
  return "Projet introuvable. Installez-le avec : scripts/setup-wda.sh <TEAM_ID>";
}

}  // namespace SettingsPanes

SessionSettings::SessionSettings(AppSettings& settings, std::function<void()> restartSession)
    : settings_(settings), restartSession_(std::move(restartSession)) {}

void SessionSettings::setDeveloperMode(bool on) {
  const bool changed = settings_.developerMode() != on;
  settings_.defaults().set(SettingsKey::developerMode, on);
  if (changed && restartSession_) restartSession_();
}

ControlMode SessionSettings::pickedControlMode() const {
  const auto raw = settings_.defaults().string(SettingsKey::controlMode);
  return ControlModes::fromRawValue(raw.value_or("")).value_or(ControlMode::bluetooth);
}

void SessionSettings::setControlMode(ControlMode mode) {
  const bool changed = pickedControlMode() != mode;
  settings_.defaults().set(SettingsKey::controlMode, std::string(ControlModes::rawValue(mode)));
  if (changed && restartSession_) restartSession_();
}

void forgetTrustedIPhones(BluetoothControl& bluetooth) {
  bluetooth.driver().releaseAll();
  // The release is produced on the driver's queue; it must reach the peripheral before the
  // trust goes, or the peripheral drops it and the key stays down on the phone. The wait is
  // at most the pauses of what is already queued.
  bluetooth.driver().flush();
  bluetooth.peripheral().forgetAll();
}

}  // namespace vantel
