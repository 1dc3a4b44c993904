#include "app/status_pill.hpp"

#include "app/control_banner.hpp"

namespace vantel::StatusPill {

std::optional<Info> info(const Inputs& in) {
  using Case = ControlState::Case;
  const Case control = in.control.kind();
  if (in.calibrating) {
    return Info{"scope", "Calibrage…", "Le pointeur bouge un instant pour trouver dans quel sens l'iPhone est tenu.",
                Tint::blue, std::nullopt, true};
  }
  const bool bluetooth = in.mode == ControlMode::bluetooth;
  if (bluetooth && control != Case::ready) {
    return Info{"hand.raised.slash.fill", "Vidéo seule",
                ControlBanner::content(in.control, in.status, in.hostName).detail, Tint::orange, std::nullopt, false};
  }
  switch (control) {
    case Case::off:
      return Info{"hand.raised.fill", "Vidéo seule", in.control.message(), Tint::yellow, Button{"Réessayer"}, false};
    case Case::connecting:
      return Info{"antenna.radiowaves.left.and.right", "Connexion…", in.control.message(), Tint::orange, std::nullopt,
                  true};
    case Case::failed:
      return Info{"exclamationmark.triangle.fill", "Contrôle indisponible", in.control.message(), Tint::red,
                  Button{"Réessayer"}, false};
    case Case::ready: break;
  }
  if (!in.flashReady) return std::nullopt;
  return Info{"checkmark.circle.fill", "Connecté",
              bluetooth ? "La souris et le clavier pilotent l'iPhone." : "Contrôle actif.", Tint::green, std::nullopt,
              false};
}

ReadyFlash::ReadyFlash(Executor& main, std::function<void()> changed) : main_(main), changed_(std::move(changed)) {}

ReadyFlash::~ReadyFlash() { hide_.cancel(); }

void ReadyFlash::observe(bool ready) {
  const bool becameReady = ready_.has_value() && !*ready_ && ready;
  ready_ = ready;
  if (!becameReady) return;
  // A second arrival within the flash gets its own full 2.5 s.
  hide_.cancel();
  set(true);
  hide_ = main_.postAfter(duration, [this] { set(false); });
}

void ReadyFlash::set(bool showing) {
  if (showing == showing_) return;
  showing_ = showing;
  if (changed_) changed_();
}

}  // namespace vantel::StatusPill
