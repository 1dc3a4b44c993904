#pragma once
// Every setting the application reads, read from the Defaults store or the environment at
// the moment of use, never cached.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/control_mode.hpp"
#include "core/orientation/panel_orientation.hpp"
#include "core/settings/defaults.hpp"

namespace vantel {

namespace SettingsKey {
inline constexpr std::string_view controlMode = "controlMode";
inline constexpr std::string_view developerMode = "developerMode";
inline constexpr std::string_view invertScroll = "invertScroll";
inline constexpr std::string_view autoOrientation = "autoOrientation";
inline constexpr std::string_view followRotation = "followRotation";
inline constexpr std::string_view playAudio = "playAudio";
// While the pointer is over the phone's screen, the desktop's own shortcuts (Super, Alt+Tab)
// go to the phone.
inline constexpr std::string_view desktopShortcutsToPhone = "desktopShortcutsToPhone";
// "Source vidéo": the identifier of the video source to treat as the iPhone; absent or empty
// means "Automatique" (only devices that say they are one).
inline constexpr std::string_view videoSource = "videoSource";
inline constexpr std::string_view teamID = "teamID";
inline constexpr std::string_view wdaProjectPath = "wdaProjectPath";
inline constexpr std::string_view autoLaunchWDA = "autoLaunchWDA";
// The command that starts WebDriverAgent on the phone; absent means the default launcher,
// empty means the user starts the agent by hand.
inline constexpr std::string_view wdaLaunchCommand = "wdaLaunchCommand";
inline constexpr std::string_view pointerOrientationPortrait = "pointerOrientationPortrait";
inline constexpr std::string_view pointerOrientationLandscape = "pointerOrientationLandscape";
}  // namespace SettingsKey

class AppSettings {
 public:
  // Reads one environment variable; none when it is not set.
  using Environment = std::function<std::optional<std::string>(std::string_view name)>;
  static Environment processEnvironment();

  // `dataDirectory` is the user's XDG data directory (the default WebDriverAgent project
  // lives below it).
  AppSettings(Defaults& defaults, std::string dataDirectory, Environment environment = processEnvironment());

  // VTL_DEMO, whatever its value (the empty text included); none when not set.
  std::optional<std::string> demo() const;
  // VTL_APPEARANCE=dark, honoured only in demo mode.
  bool forcesDarkAppearance() const;

  ControlMode controlMode() const;
  bool developerMode() const;
  bool invertScroll() const;
  bool playAudio() const;
  bool desktopShortcutsToPhone() const;
  bool autoOrientation() const;
  bool autoLaunch() const;
  bool followRotation() const;
  std::string teamID() const;
  // The chosen video source's identifier; empty for "Automatique".
  std::string videoSource() const;

  PanelOrientation orientation(bool landscape) const;
  void setOrientation(PanelOrientation orientation, bool landscape);

  std::string wdaPath() const;
  std::string defaultWDAPath() const;
  // The stored launch command; none when none is stored (the default launcher runs). A
  // command of blanks only reads as empty: the agent is started by hand.
  std::optional<std::string> wdaLaunchCommand() const;

  Defaults& defaults() const { return defaults_; }

 private:
  // Absent, or anything but a Boolean, reads as true.
  bool booleanDefaultingToTrue(std::string_view key) const;

  Defaults& defaults_;
  std::string dataDirectory_;
  Environment environment_;
};

}  // namespace vantel
