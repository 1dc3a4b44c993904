#include "app/pairing_sheet_model.hpp"

#include <cmath>

#include "app/bluetooth_control.hpp"
#include "app/host_texts.hpp"

namespace vantel {

std::string PairingSheetModel::Step::accessibleLabel(int number) const {
  return "Étape " + std::to_string(number) + ". " + title + ". " + detail;
}

PairingSheetModel::PairingSheetModel(const MonotonicClock& clock, Peripheral peripheral)
    : clock_(clock), peripheral_(std::move(peripheral)), deadline_(clock.now() + toDuration(windowSeconds)) {}

void PairingSheetModel::open() {
  startEvents_ = status_.pairedEvents;
  deadline_ = clock_.now() + toDuration(windowSeconds);
  if (peripheral_.beginPairing) peripheral_.beginPairing();
}

void PairingSheetModel::stop() {
  if (peripheral_.cancelPairing) peripheral_.cancelPairing();
}

bool PairingSheetModel::paired() const { return status_.pairedEvents > startEvents_ || status_.connected > 0; }

std::int64_t PairingSheetModel::remainingSeconds() const {
  const double left = toSeconds(deadline_ - clock_.now());
  return left < 1 ? 0 : static_cast<std::int64_t>(std::floor(left));
}

PairingSheetModel::StatusRow PairingSheetModel::statusRow() const {
  if (paired()) return StatusRow::paired;
  if (status_.state.kind() != BLEHIDStatus::State::Case::ready) return StatusRow::unavailable;
  return status_.pairing ? StatusRow::countdown : StatusRow::closed;
}

std::string PairingSheetModel::symbol() const { return paired() ? "checkmark" : "dot.radiowaves.left.and.right"; }

std::string PairingSheetModel::title() const { return paired() ? "iPhone associé" : "Associer l'iPhone"; }

std::string PairingSheetModel::countdownText() const {
  return std::string(HostTexts::pairingCountdownPrefix) + std::to_string(remainingSeconds()) + " s.";
}

std::string PairingSheetModel::unavailableText() const {
  if (status_.state.kind() == BLEHIDStatus::State::Case::ready) return {};
  const auto problem = BluetoothControl::problem(status_, std::nullopt);
  return problem ? problem->message() : std::string();
}

bool PairingSheetModel::showsStop() const { return statusRow() == StatusRow::countdown; }

std::string PairingSheetModel::closeLabel() const { return paired() ? "Terminé" : "Fermer"; }

std::array<PairingSheetModel::Step, 4> PairingSheetModel::steps(const std::optional<std::string>& hostName,
                                                               const std::optional<KeyboardLayout>& keyboardLayout) {
  // Keys travel as positions: the phone must read them with the layout this computer uses.
  const std::string layout = keyboardLayout
                                 ? KeyboardLayouts::name(*keyboardLayout) + ", " + std::string(HostTexts::pairingKeyboardSame)
                                 : std::string(HostTexts::pairingKeyboardSame);
  return {{
      {"gear", "Ouvrez Réglages > Bluetooth", "Sur l'iPhone, Bluetooth activé.", true},
      {"laptopcomputer", "Touchez « " + hostName.value_or(std::string(HostTexts::thisComputer)) + " »",
       std::string(HostTexts::pairingNameDetail),
       true},
      {"cursorarrow.rays", "Activez AssistiveTouch",
       "Réglages > Accessibilité > Toucher > AssistiveTouch : un pointeur rond apparaît.", false},
      {"keyboard", "Facultatif : la disposition du clavier",
       std::string(HostTexts::pairingKeyboardSetting) + layout, false},
  }};
}

}  // namespace vantel
