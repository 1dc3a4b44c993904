#include "app/control_banner.hpp"

#include "app/host_texts.hpp"

namespace vantel::ControlBanner {

Content content(const ControlState& control, const BLEHIDStatus& status, const std::optional<std::string>& hostName) {
  using Case = BLEHIDStatus::State::Case;
  switch (status.state.kind()) {
    case Case::starting:
      return {"antenna.radiowaves.left.and.right", "Démarrage du Bluetooth…", "Un instant.", std::nullopt, true};
    case Case::unauthorized:
      return {"lock.circle", "Bluetooth non autorisé", std::string(HostTexts::bluetoothRefusedBanner),
              Button{std::string(HostTexts::howToLabel), Action::accessHowTo}, false};
    case Case::poweredOff:
      return {"bolt.horizontal.circle", "Bluetooth désactivé", std::string(HostTexts::bluetoothOffBanner),
              Button{"Réglages Bluetooth", Action::bluetoothSettings}, false};
    case Case::serviceStopped:
      // No button: the radio takes the service back by itself as soon as it appears.
      return {"exclamationmark.triangle", "Service Bluetooth arrêté", std::string(HostTexts::bluetoothServiceStoppedBanner),
              std::nullopt, false};
    case Case::unsupported:
    case Case::failed:
      if (control.kind() == ControlState::Case::failed) {
        return {"exclamationmark.triangle", "Contrôle indisponible", control.message(), Button{"Réessayer", Action::retry},
                false};
      }
      return {"exclamationmark.triangle", "Contrôle indisponible", std::string(HostTexts::bluetoothUnsupportedBanner),
              std::nullopt, false};
    case Case::ready: break;
  }
  if (status.pairing) {
    return {"dot.radiowaves.left.and.right", "Association en cours",
            "Sur l'iPhone : Réglages > Bluetooth > « " + hostName.value_or(std::string(HostTexts::thisComputer)) + " ».",
            Button{"Voir les étapes", Action::pair}, true};
  }
  if (status.untrusted > 0) {
    return {"person.crop.circle.badge.questionmark", "iPhone connecté, pas encore autorisé",
            "Associez-le une fois pour qu'il reçoive vos clics.", Button{"Associer", Action::pair}, false};
  }
  if (status.trustedCount > 0) {
    return {"iphone.slash", "En attente de l'iPhone…",
            std::string(HostTexts::forgottenByPhone),
            Button{"Réassocier", Action::pair}, true};
  }
  return {"hand.raised.slash", "Contrôle indisponible : l'iPhone n'est pas associé",
          "La vidéo marche. Associez l'iPhone en Bluetooth pour le piloter (une seule fois).",
          Button{"Associer", Action::pair}, false};
}

}  // namespace vantel::ControlBanner
