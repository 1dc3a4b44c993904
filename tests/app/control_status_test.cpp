#include <gtest/gtest.h>

#include "app/control_banner.hpp"
#include "app/status_pill.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

using State = BLEHIDStatus::State;
using ControlBanner::Action;
using ControlBanner::Button;
using ControlBanner::Content;
using StatusPill::Tint;

BLEHIDStatus status(State state, bool pairing = false, std::int64_t untrusted = 0, std::int64_t trusted = 0,
                    std::int64_t connected = 0) {
  BLEHIDStatus s;
  s.state = std::move(state);
  s.pairing = pairing;
  s.untrusted = untrusted;
  s.trustedCount = trusted;
  s.connected = connected;
  return s;
}

const std::string notPaired = "La vidéo marche. Associez l'iPhone en Bluetooth pour le piloter (une seule fois).";

TEST(ControlBanner, ContentForEachStatus) {
  const auto off = ControlState::off("Vidéo seule.");
  const auto refused = ControlState::failed("Cet ordinateur ne permet pas d'émuler un clavier Bluetooth LE.");
  struct Case {
    ControlState control;
    BLEHIDStatus status;
    Content content;
  };
  const Case cases[] = {
      {off, status(State::starting(), true, 1, 1),
       {"antenna.radiowaves.left.and.right", "Démarrage du Bluetooth…", "Un instant.", std::nullopt, true}},
      {off, status(State::unauthorized()),
       {"lock.circle", "Bluetooth non autorisé", "Ce compte n'a pas le droit d'utiliser le Bluetooth : il doit faire partie du groupe « bluetooth ».",
        Button{"Voir comment", Action::accessHowTo}, false}},
      // bluetoothd not running: what to type; the radio comes back by itself.
      {off, status(State::serviceStopped(), false, 0, 3),
       {"exclamationmark.triangle", "Service Bluetooth arrêté",
        "Le service Bluetooth de l'ordinateur ne tourne pas. Dans un terminal : sudo systemctl start bluetooth. Il "
        "reprend tout seul dès que le service démarre.",
        std::nullopt, false}},
      {off, status(State::poweredOff(), false, 0, 3),
       {"bolt.horizontal.circle", "Bluetooth désactivé", "Activez le Bluetooth de l'ordinateur pour piloter l'iPhone.",
        Button{"Réglages Bluetooth", Action::bluetoothSettings}, false}},
      // The pairing row comes before the untrusted one.
      {off, status(State::ready(), true, 1),
       {"dot.radiowaves.left.and.right", "Association en cours",
        "Sur l'iPhone : Réglages > Bluetooth > « Bureau de Lou ».", Button{"Voir les étapes", Action::pair}, true}},
      {off, status(State::ready(), false, 1, 2),
       {"person.crop.circle.badge.questionmark", "iPhone connecté, pas encore autorisé",
        "Associez-le une fois pour qu'il reçoive vos clics.", Button{"Associer", Action::pair}, false}},
      {off, status(State::ready(), false, 0, 2),
       {"iphone.slash", "En attente de l'iPhone…",
        "Déverrouillez-le, Bluetooth activé. S'il a oublié cet ordinateur dans ses réglages, réassociez-le.",
        Button{"Réassocier", Action::pair}, true}},
      // The connected count is not consulted.
      {off, status(State::ready(), false, 0, 0, 1),
       {"hand.raised.slash", "Contrôle indisponible : l'iPhone n'est pas associé", notPaired,
        Button{"Associer", Action::pair}, false}},
      {refused, status(State::unsupported()),
       {"exclamationmark.triangle", "Contrôle indisponible", refused.message(), Button{"Réessayer", Action::retry},
        false}},
      {off, status(State::unsupported()),
       {"exclamationmark.triangle", "Contrôle indisponible", "Cet ordinateur ne peut pas émuler un clavier Bluetooth.",
        std::nullopt, false}},
      {ControlState::failed("Service Bluetooth refusé : Trop de services"), status(State::failed("x")),
       {"exclamationmark.triangle", "Contrôle indisponible", "Service Bluetooth refusé : Trop de services",
        Button{"Réessayer", Action::retry}, false}},
      // Only a failed control state carries its message into the banner.
      {ControlState::connecting("Connexion USB…"), status(State::failed("x")),
       {"exclamationmark.triangle", "Contrôle indisponible", "Cet ordinateur ne peut pas émuler un clavier Bluetooth.",
        std::nullopt, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControlBanner::content(c.control, c.status, "Bureau de Lou"), c.content) << c.content.title;
  }
  EXPECT_EQ(ControlBanner::content(off, status(State::ready(), true), std::nullopt).detail,
            "Sur l'iPhone : Réglages > Bluetooth > « cet ordinateur ».");
  EXPECT_TRUE(ControlBanner::shown(off));
  EXPECT_FALSE(ControlBanner::shown(ControlState::ready()));
}

TEST(StatusPill, InfoForEachSituation) {
  const auto ready = ControlState::ready();
  const auto bt = ControlMode::bluetooth;
  const auto wda = ControlMode::webDriverAgent;
  using Info = StatusPill::Info;
  using Retry = StatusPill::Button;
  struct Case {
    StatusPill::Inputs inputs;
    std::optional<Info> info;
  };
  const Info calibrating{"scope", "Calibrage…",
                         "Le pointeur bouge un instant pour trouver dans quel sens l'iPhone est tenu.", Tint::blue,
                         std::nullopt, true};
  const Case cases[] = {
      {{true, bt, ready, status(State::ready(), false, 0, 1, 1), false, {}}, calibrating},
      {{true, wda, ControlState::failed("x"), {}, true, {}}, calibrating},
      {{false, bt, ControlState::off("Vidéo seule."), status(State::ready()), false, {}},
       Info{"hand.raised.slash.fill", "Vidéo seule", notPaired, Tint::orange, std::nullopt, false}},
      // On the Bluetooth channel the detail is the banner's, not the control message.
      {{false, bt, ControlState::connecting("Démarrage du Bluetooth…"), status(State::ready(), true), false, "Atelier"},
       Info{"hand.raised.slash.fill", "Vidéo seule", "Sur l'iPhone : Réglages > Bluetooth > « Atelier ».",
            Tint::orange, std::nullopt, false}},
      {{false, wda, ControlState::off("Vidéo seule. Ajoutez votre Team ID."), {}, false, {}},
       Info{"hand.raised.fill", "Vidéo seule", "Vidéo seule. Ajoutez votre Team ID.", Tint::yellow,
            Retry{"Réessayer"}, false}},
      {{false, wda, ControlState::connecting("Lancement de WebDriverAgent…"), {}, false, {}},
       Info{"antenna.radiowaves.left.and.right", "Connexion…", "Lancement de WebDriverAgent…", Tint::orange,
            std::nullopt, true}},
      {{false, wda, ControlState::failed("Échec : 65"), {}, false, {}},
       Info{"exclamationmark.triangle.fill", "Contrôle indisponible", "Échec : 65", Tint::red, Retry{"Réessayer"},
            false}},
      {{false, bt, ready, status(State::ready(), false, 0, 1, 1), true, {}},
       Info{"checkmark.circle.fill", "Connecté", "La souris et le clavier pilotent l'iPhone.", Tint::green,
            std::nullopt, false}},
      {{false, wda, ready, {}, true, {}},
       Info{"checkmark.circle.fill", "Connecté", "Contrôle actif.", Tint::green, std::nullopt, false}},
      {{false, bt, ready, status(State::ready(), false, 0, 1, 1), false, {}}, std::nullopt},
      {{false, wda, ready, {}, false, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusPill::info(c.inputs), c.info) << (c.info ? c.info->title + " / " + c.info->detail : "hidden");
  }
}

TEST(StatusPill, ReadyFlashShowsForTwoAndAHalfSecondsOnEachArrival) {
  ManualLoop loop;
  int changes = 0;
  StatusPill::ReadyFlash flash(loop, [&] { ++changes; });

  // A session that starts ready shows no flash.
  flash.observe(true);
  loop.runUntilIdle();
  EXPECT_FALSE(flash.showing());

  flash.observe(false);
  flash.observe(true);
  EXPECT_TRUE(flash.showing());
  loop.advance(2.4);
  EXPECT_TRUE(flash.showing());
  // Still ready: no new flash.
  flash.observe(true);
  loop.advance(0.1);
  EXPECT_FALSE(flash.showing());
  EXPECT_EQ(changes, 2);

  // Leaving and coming back within the flash gives the second arrival its full time.
  flash.observe(false);
  flash.observe(true);
  loop.advance(2.0);
  flash.observe(false);
  flash.observe(true);
  loop.advance(2.0);
  EXPECT_TRUE(flash.showing());
  loop.advance(0.5);
  EXPECT_FALSE(flash.showing());
}

TEST(StatusPill, ReadyFlashGoneBeforeItsTimerDoesNothing) {
  ManualLoop loop;
  int changes = 0;
  {
    StatusPill::ReadyFlash flash(loop, [&] { ++changes; });
    flash.observe(false);
    flash.observe(true);
  }
  loop.advance(3);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace vantel
