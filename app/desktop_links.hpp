#pragma once
// What stands on Linux for the Mac's System Settings links: the desktop's own Bluetooth
// settings, started without a shell, and plain explanations where Linux has no settings page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::DesktopLinks {

struct Command {
  // An absolute path, found in PATH; started directly, never through a shell.
  std::string program;
  std::vector<std::string> arguments;

  bool operator==(const Command&) const = default;
};

// Finds an executable by name; none when it does not exist.
using ExecutableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Looks in each folder of `path` (a PATH value) for an executable file called `name`.
std::optional<std::string> findExecutable(std::string_view name, std::string_view path);
// The same over the process's PATH.
ExecutableLookup processLookup();

// GNOME's Bluetooth panel, else KDE's, else blueman's manager: the first that exists.
std::optional<Command> bluetoothSettings(const ExecutableLookup& lookup);

// Shown when no Bluetooth settings exist on this desktop.
inline constexpr std::string_view noBluetoothSettings =
    "Aucun réglage Bluetooth trouvé : installez ceux de GNOME, de KDE ou blueman.";
// Linux gives no application its own Bluetooth permission: BlueZ's D-Bus rules decide.
inline constexpr std::string_view bluetoothAccessRule =
    "Sous Linux, l'accès au Bluetooth dépend des règles de BlueZ : vérifiez que le service bluetooth tourne et que "
    "votre compte peut l'utiliser.";
// Camera access is membership of the group that owns the video devices.
inline constexpr std::string_view cameraAccessRule =
    "L'accès à la vidéo passe par le groupe « video » : ajoutez-y votre compte, puis reconnectez-vous.";

}  // namespace vantel::DesktopLinks
