#pragma once
// Every user-visible text that speaks of this computer, its settings, its access rules or its
// keys, in its Linux form: « cet ordinateur », the `bluetooth` and `video` groups, Ctrl and
// French key names. One table, so that no text elsewhere names another system.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantel::HostTexts {

// Stands for the computer's name where it is unknown.
inline constexpr std::string_view thisComputer = "cet ordinateur";

// Empty state's facts.
inline constexpr std::string_view controlFact = "Le contrôle passe par le Bluetooth de l'ordinateur.";
inline constexpr std::string_view privacyFact = "Rien n'est installé sur l'iPhone, rien ne quitte cet ordinateur.";

// Settings and About.
inline constexpr std::string_view aboutTagline =
    "L'écran de votre iPhone sur l'ordinateur, piloté à la souris et au clavier.";
inline constexpr std::string_view privacyNote =
    "Aucune donnée ne quitte cet ordinateur. Le texte saisi n'est jamais enregistré.";
inline constexpr std::string_view calibrationNote =
    "Le pointeur bouge un instant pour trouver comment l'iPhone est tenu (au branchement, à chaque rotation, Ctrl+R).";
inline constexpr std::string_view forgetMessage =
    "Ils ne recevront plus de clics ni de frappes avant une nouvelle association. Supprimez aussi cet ordinateur sur "
    "l'iPhone : Réglages > Bluetooth > (i) > Oublier.";

// Pairing sheet.
inline constexpr std::string_view pairingCountdownPrefix = "Cet ordinateur est visible par les iPhone proches encore ";
inline constexpr std::string_view pairingNameDetail =
    "Le nom de cet ordinateur, dans « Autres appareils », puis « Associer ». S'il est déjà dans « Mes appareils », "
    "touchez-le pour le connecter.";
// The phone's hardware keyboard layout: the setting, then this computer's layout by name when it
// is known, or else only that it is the same.
inline constexpr std::string_view pairingKeyboardSetting = "Réglages > Général > Clavier > Clavier physique : ";
inline constexpr std::string_view pairingKeyboardSame = "la même que sur l'ordinateur.";

// Bluetooth: the banner's detail and the control state's message for the same case.
inline constexpr std::string_view bluetoothOffBanner = "Activez le Bluetooth de l'ordinateur pour piloter l'iPhone.";
inline constexpr std::string_view bluetoothOffControl = "Activez le Bluetooth de l'ordinateur pour contrôler l'iPhone.";
inline constexpr std::string_view bluetoothUnsupportedBanner = "Cet ordinateur ne peut pas émuler un clavier Bluetooth.";
inline constexpr std::string_view bluetoothUnsupportedControl =
    "Cet ordinateur ne permet pas d'émuler un clavier Bluetooth LE.";
// bluetoothd not running: never started, stopped, or exited (as Debian's does at once when
// the computer has no Bluetooth adapter).
inline constexpr std::string_view bluetoothServiceStoppedBanner =
    "Le service Bluetooth de l'ordinateur ne tourne pas. Dans un terminal : sudo systemctl start bluetooth. "
    "Il reprend tout seul dès que le service démarre.";
inline constexpr std::string_view bluetoothServiceStoppedControl =
    "Service Bluetooth arrêté : lancez-le avec « sudo systemctl start bluetooth ».";
inline constexpr std::string_view forgottenByPhone =
    "Déverrouillez-le, Bluetooth activé. S'il a oublié cet ordinateur dans ses réglages, réassociez-le.";

// Access on Linux is a matter of groups, not of a per-application switch: BlueZ's D-Bus policy
// lets the `bluetooth` group in, and the video devices belong to the `video` group. A new group
// counts only from the next login.
inline constexpr std::string_view bluetoothRefusedBanner =
    "Ce compte n'a pas le droit d'utiliser le Bluetooth : il doit faire partie du groupe « bluetooth ».";
inline constexpr std::string_view bluetoothRefusedControl =
    "Bluetooth refusé à ce compte : ajoutez-le au groupe « bluetooth », puis reconnectez-vous.";
inline constexpr std::string_view bluetoothHowTo =
    "Dans un terminal : sudo usermod -aG bluetooth $USER, puis fermez la session et rouvrez-la.";
inline constexpr std::string_view cameraRefused =
    "Accès à la vidéo refusé : ce compte doit faire partie du groupe « video ».";
inline constexpr std::string_view cameraHowTo =
    "Dans un terminal : sudo usermod -aG video $USER, puis fermez la session et rouvrez-la.";
inline constexpr std::string_view howToLabel = "Voir comment";

inline constexpr std::string_view noBluetoothSettings =
    "Aucun réglage Bluetooth trouvé : installez ceux de GNOME, de KDE ou blueman.";
inline constexpr std::string_view usbmuxdUnreachable =
    "usbmuxd injoignable. Vérifiez le câble et que l'iPhone fait confiance à cet ordinateur.";
// No usbmux daemon behind its socket: not installed, not started, or stopped. Debian's udev
// rule starts it when an iPhone is plugged in.
inline constexpr std::string_view usbmuxdNotRunning =
    "usbmuxd ne tourne pas : installez le paquet « usbmuxd » et rebranchez l'iPhone, ou lancez « sudo systemctl "
    "start usbmuxd ». Nouvel essai toutes les 2 s.";

struct Entry {
  std::string_view name;
  std::string_view text;
};

// The texts by name, for the views and for the check that none names another system.
inline constexpr auto table = std::to_array<Entry>({
    {"thisComputer", thisComputer},
    {"controlFact", controlFact},
    {"privacyFact", privacyFact},
    {"aboutTagline", aboutTagline},
    {"privacyNote", privacyNote},
    {"calibrationNote", calibrationNote},
    {"forgetMessage", forgetMessage},
    {"pairingCountdownPrefix", pairingCountdownPrefix},
    {"pairingNameDetail", pairingNameDetail},
    {"pairingKeyboardSetting", pairingKeyboardSetting},
    {"pairingKeyboardSame", pairingKeyboardSame},
    {"bluetoothOffBanner", bluetoothOffBanner},
    {"bluetoothOffControl", bluetoothOffControl},
    {"bluetoothUnsupportedBanner", bluetoothUnsupportedBanner},
    {"bluetoothUnsupportedControl", bluetoothUnsupportedControl},
    {"bluetoothServiceStoppedBanner", bluetoothServiceStoppedBanner},
    {"bluetoothServiceStoppedControl", bluetoothServiceStoppedControl},
    {"forgottenByPhone", forgottenByPhone},
    {"bluetoothRefusedBanner", bluetoothRefusedBanner},
    {"bluetoothRefusedControl", bluetoothRefusedControl},
    {"bluetoothHowTo", bluetoothHowTo},
    {"cameraRefused", cameraRefused},
    {"cameraHowTo", cameraHowTo},
    {"howToLabel", howToLabel},
    {"noBluetoothSettings", noBluetoothSettings},
    {"usbmuxdUnreachable", usbmuxdUnreachable},
    {"usbmuxdNotRunning", usbmuxdNotRunning},
});

std::optional<std::string_view> text(std::string_view name);

// How to lift a refusal, for a message that reports one; none for any other message.
std::optional<std::string_view> howTo(std::string_view message);

// A shortcut in Qt's portable form ("Ctrl+Shift+H") as a French keyboard labels it ("Ctrl+Maj+H").
std::string shortcutText(std::string_view portable);

}  // namespace vantel::HostTexts
