#include "app/pairing_sheet_model.hpp"

#include <gtest/gtest.h>

#include "core/runtime/manual_loop.hpp"

namespace vantel {
namespace {

using Row = PairingSheetModel::StatusRow;

struct Sheet {
  ManualLoop loop;
  int begun = 0;
  int cancelled = 0;
  PairingSheetModel model{loop, {[this] { ++begun; }, [this] { ++cancelled; }}};

  void status(bool pairing, std::int64_t pairedEvents, std::int64_t connected = 0,
              BLEHIDStatus::State state = BLEHIDStatus::State::ready()) {
    BLEHIDStatus s;
    s.state = state;
    s.pairing = pairing;
    s.pairedEvents = pairedEvents;
    s.connected = connected;
    model.setStatus(s);
  }
};

TEST(PairingSheetModel, CountsDownFromOpeningAndHoldsZeroUntilTheWindowCloses) {
  Sheet sheet;
  sheet.status(false, 3);
  sheet.loop.advance(7.25);  // the sheet was built a while before it opens
  sheet.model.open();
  EXPECT_EQ(sheet.begun, 1);
  sheet.status(true, 3);
  EXPECT_EQ(sheet.model.remainingSeconds(), 120);
  sheet.loop.advance(0.001);
  EXPECT_EQ(sheet.model.remainingSeconds(), 119);
  EXPECT_EQ(sheet.model.countdownText(), "Cet ordinateur est visible par les iPhone proches encore 119 s.");
  sheet.loop.advance(1);
  EXPECT_EQ(sheet.model.remainingSeconds(), 118);
  sheet.loop.advance(117.998);
  EXPECT_EQ(sheet.model.remainingSeconds(), 1);
  sheet.loop.advance(0.002);  // 0.999 s left
  EXPECT_EQ(sheet.model.remainingSeconds(), 0);
  sheet.loop.advance(30);
  EXPECT_EQ(sheet.model.remainingSeconds(), 0);
  EXPECT_EQ(sheet.model.statusRow(), Row::countdown);  // until the status says the window closed
  sheet.status(false, 3);
  EXPECT_EQ(sheet.model.statusRow(), Row::closed);
}

TEST(PairingSheetModel, RowsAndButtonsInEachState) {
  struct Case {
    bool pairing;
    std::int64_t pairedEvents;
    std::int64_t connected;
    Row row;
    bool stop;
    const char* close;
    const char* title;
    const char* symbol;
  };
  // Opened with pairedEvents at 2.
  const Case cases[] = {
      {true, 2, 0, Row::countdown, true, "Fermer", "Associer l'iPhone", "dot.radiowaves.left.and.right"},
      {false, 2, 0, Row::closed, false, "Fermer", "Associer l'iPhone", "dot.radiowaves.left.and.right"},
      {false, 3, 0, Row::paired, false, "Terminé", "iPhone associé", "checkmark"},
      // A trusted iPhone already connected is paired although the window is open.
      {true, 2, 1, Row::paired, false, "Terminé", "iPhone associé", "checkmark"},
  };
  for (const auto& c : cases) {
    Sheet sheet;
    sheet.status(false, 2);
    sheet.model.open();
    sheet.status(c.pairing, c.pairedEvents, c.connected);
    EXPECT_EQ(sheet.model.statusRow(), c.row) << c.title << c.pairing;
    EXPECT_EQ(sheet.model.paired(), c.row == Row::paired);
    EXPECT_EQ(sheet.model.showsStop(), c.stop);
    EXPECT_EQ(sheet.model.closeLabel(), c.close);
    EXPECT_EQ(sheet.model.title(), c.title);
    EXPECT_EQ(sheet.model.symbol(), c.symbol);
  }
}

// With no radio to advertise on (no system bus, no BlueZ, Bluetooth off or refused), the open
// window is no countdown: no iPhone can see this computer. The row says why, until the radio
// comes back; a phone already connected still counts as paired.
TEST(PairingSheetModel, UnavailableBluetoothSaysWhyInsteadOfCountingDown) {
  using State = BLEHIDStatus::State;
  const State states[] = {State::failed("Bluetooth indisponible : pas de bus système."), State::poweredOff(),
                          State::unauthorized(), State::unsupported(), State::starting()};
  for (const State& state : states) {
    SCOPED_TRACE(static_cast<int>(state.kind()));
    Sheet sheet;
    sheet.status(false, 2, 0, state);
    sheet.model.open();
    sheet.status(true, 2, 0, state);
    EXPECT_EQ(sheet.model.statusRow(), Row::unavailable);
    EXPECT_FALSE(sheet.model.showsStop());
    EXPECT_EQ(sheet.model.closeLabel(), "Fermer");
    EXPECT_FALSE(sheet.model.unavailableText().empty());
    EXPECT_EQ(sheet.model.unavailableText().find("visible"), std::string::npos);
    if (state.kind() == State::Case::failed) {
      EXPECT_EQ(sheet.model.unavailableText(), state.failureText());
    }

    sheet.status(true, 2);  // the radio is back: the window goes on
    EXPECT_EQ(sheet.model.statusRow(), Row::countdown);
    EXPECT_EQ(sheet.model.unavailableText(), "");
    sheet.status(true, 2, 1, state);
    EXPECT_EQ(sheet.model.statusRow(), Row::paired);
  }
}

TEST(PairingSheetModel, ReopeningRestartsTheCountdownAndOnlyANewTrustCounts) {
  Sheet sheet;
  sheet.status(false, 0);
  sheet.model.open();
  sheet.status(true, 1);  // an iPhone held by the peripheral is admitted as the window opens
  EXPECT_TRUE(sheet.model.paired());
  sheet.loop.advance(120);
  sheet.status(false, 1);

  sheet.model.open();
  EXPECT_EQ(sheet.begun, 2);
  EXPECT_EQ(sheet.model.remainingSeconds(), 120);
  sheet.status(true, 1);
  EXPECT_FALSE(sheet.model.paired());
  sheet.status(false, 2);
  EXPECT_TRUE(sheet.model.paired());

  sheet.model.stop();
  EXPECT_EQ(sheet.cancelled, 1);
}

TEST(PairingSheetModel, StepsNameThisMachine) {
  const auto steps = PairingSheetModel::steps("Bureau de Lou");
  EXPECT_EQ(steps[1].title, "Touchez « Bureau de Lou »");
  EXPECT_EQ(PairingSheetModel::steps(std::nullopt)[1].title, "Touchez « cet ordinateur »");
  EXPECT_EQ(steps[2].accessibleLabel(3),
            "Étape 3. Activez AssistiveTouch. Réglages > Accessibilité > Toucher > AssistiveTouch : un pointeur rond "
            "apparaît.");
  const bool done[] = {true, true, false, false};
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].doneWhenPaired, done[i]) << i;
  EXPECT_EQ(steps[0].symbol, "gear");
  EXPECT_EQ(steps[3].title, "Facultatif : la disposition du clavier");
  // Keys travel as positions: step 4 names the layout the phone must use, when it is known.
  EXPECT_EQ(steps[3].detail, "Réglages > Général > Clavier > Clavier physique : la même que sur l'ordinateur.");
  EXPECT_EQ(PairingSheetModel::steps("Bureau de Lou", KeyboardLayout{"fr", ""})[3].detail,
            "Réglages > Général > Clavier > Clavier physique : Français (AZERTY), la même que sur l'ordinateur.");
  EXPECT_EQ(PairingSheetModel::steps("Bureau de Lou", KeyboardLayout{"de", ""})[3].detail,
            "Réglages > Général > Clavier > Clavier physique : Allemand (QWERTZ), la même que sur l'ordinateur.");
}

}  // namespace
}  // namespace vantel
