// The Bluetooth channel end to end: the session drives the virtual iPhone through the HID
// driver, the peripheral and the simulated radio, and every check is made on the phone.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <condition_variable>
#include <mutex>

#include "app/device_screen_view.hpp"
#include "app/session_screen_target.hpp"
#include "core/input/linux_keyboard.hpp"
#include "tests/e2e/e2e_world.hpp"

namespace vantel::e2e {
namespace {

using Kind = PhoneEvent::Kind;

std::vector<PhoneEvent> eventsOf(VirtualPhone& phone, Kind kind) {
  std::vector<PhoneEvent> found;
  for (auto& event : phone.events()) {
    if (event.kind == kind) found.push_back(event);
  }
  return found;
}

class BluetoothE2E : public testing::Test {
 protected:
  void SetUp() override {
    e.start();
    sessionWatch = e.model->session().subscribe(e.loop, [this](const std::shared_ptr<DeviceSession>& s) {
      if (s) controlWatch = s->control().subscribe(e.loop, [this](const ControlState& c) { states.push_back(c); });
    });
    phone = &e.plugIn();
  }
  // Clicks the centre of a home-screen icon, in the picture's normalized coordinates.
  void clickApp(std::size_t index) {
    const auto size = phone->model().pictureSize();
    const auto at = normalizedCentre(VirtualPhone::Layout::of(size).icon(index), size);
    e.session().pointerDown(at);
    e.advance(0.1);
    e.session().pointerUp(at);
    e.advance(0.1);
  }
  // The phone plugged in again with its keyboard set to `phoneLayout`, the desktop's set to
  // `desktopLayout`, and paired.
  void replugWithLayout(const char* name, PhoneKeyboardLayout phoneLayout, KeyboardLayout desktopLayout) {
    SimulatedPhoneOptions options;
    options.name = name;
    options.keyboardLayout = phoneLayout;
    e.keyboardLayout = std::move(desktopLayout);
    e.world->unplug(*phone);
    e.advance(0.3);
    phone = &e.plugIn(options);
    e.pair(*phone);
    e.advance(2);
  }
  void type(std::uint8_t usage) {
    e.session().bluetooth().driver().key(usage, true);
    e.session().bluetooth().driver().key(usage, false);
  }

  E2EWorld e;
  SimulatedPhone* phone = nullptr;
  std::vector<ControlState> states;
  Subscription sessionWatch;
  Subscription controlWatch;
};

TEST_F(BluetoothE2E, PluggedPhoneComesUpLiveAndReadyOncePaired) {
  e.advance(0.3);
  DeviceSession& session = e.session();
  EXPECT_EQ(session.video().get(), VideoState::live());
  EXPECT_EQ(session.videoSize().get(), (CGSize{393, 852}));

  // Not paired yet: the phone on the radio stays out, and a click only nudges the banner.
  phone->central().connect();
  e.advance(0.5);
  EXPECT_EQ(session.control().get(),
            ControlState::off("Un iPhone est connecté mais pas encore autorisé : cliquez sur « Associer »."));
  session.pointerDown({0.5, 0.5});
  e.settle();
  EXPECT_TRUE(session.bannerNudge().get());
  session.pointerUp({0.5, 0.5});
  e.advance(0.3);
  EXPECT_TRUE(eventsOf(phone->model(), Kind::tap).empty());

  phone->central().disconnect();
  e.advance(0.2);
  e.pair(*phone);
  EXPECT_EQ(session.control().get(), ControlState::ready());
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), ControlState::connecting("Connexion USB…"));
  EXPECT_NE(std::find(states.begin(), states.end(),
                      ControlState::connecting("Associez l'iPhone : Réglages > Bluetooth > « Bureau de Lou »."))
                , states.end());
  // Each change is heard once: the link and its four subscriptions make one « ready ».
  e.advance(1);
  EXPECT_EQ(std::count(states.begin(), states.end(), ControlState::ready()), 1);
  EXPECT_TRUE(std::adjacent_find(states.begin(), states.end()) == states.end()) << "a state heard twice in a row";
}

TEST_F(BluetoothE2E, CalibrationFindsThePanelInEveryOrientationAndPosture) {
  e.pair(*phone);
  e.advance(2);
  for (const PhonePosture posture : {PhonePosture::portrait, PhonePosture::landscapeLeft}) {
    const bool landscape = posture != PhonePosture::portrait;
    e.world->rotate(*phone, posture);
    e.advance(2.5);  // the new size and the automatic run it schedules
    ASSERT_EQ(e.session().videoSize().get().width > e.session().videoSize().get().height, landscape);
    for (const PanelOrientation panel : PanelOrientations::allCases) {
      SCOPED_TRACE(std::string(PanelOrientations::rawValue(panel)) + (landscape ? " landscape" : " portrait"));
      phone->model().setPanelOrientation(panel);
      const auto run = e.session().calibrate(true);
      e.advance(1.5);
      ASSERT_TRUE(run.isDone());
      EXPECT_EQ(e.session().orientation().get(), panel);
      EXPECT_EQ(e.model->settings().orientation(landscape), panel);
      EXPECT_EQ(e.session().toast().get(), std::optional<std::string>("Orientation du pointeur détectée"));
    }
  }
}

// AssistiveTouch off: the reports still move the pointer, but nothing shows in the video.
// Each landscape is calibrated when the phone turns into it, and a click then opens the icon
// it was aimed at: an icon off the centre, so that swapped or mirrored axes miss it.
TEST_F(BluetoothE2E, ClicksAfterCalibrationLandInEachLandscape) {
  e.pair(*phone);
  e.advance(2);
  VirtualPhone& model = phone->model();
  for (const PhonePosture posture : {PhonePosture::landscapeLeft, PhonePosture::landscapeRight}) {
    SCOPED_TRACE(posture == PhonePosture::landscapeLeft ? "landscape left" : "landscape right");
    e.world->rotate(*phone, PhonePosture::portrait);
    e.advance(2.5);
    e.world->rotate(*phone, posture);
    e.advance(2.5);  // the new size and the automatic run it schedules
    ASSERT_FALSE(e.session().calibrating().get());
    ASSERT_EQ(e.session().orientation().get(), model.panelOrientation());
    model.takeEvents();
    clickApp(1);
    EXPECT_EQ(model.screenName(), VirtualPhone::apps()[1]);
    const auto taps = eventsOf(model, Kind::tap);
    ASSERT_EQ(taps.size(), 1U);
    EXPECT_EQ(taps[0].text, VirtualPhone::apps()[1]);
    e.session().home();
    e.advance(0.2);
  }
}

// Both landscapes give frames of the same size: only the picture shows the turn. The first
// click once the turn is over on the screen lands where it was aimed, with no run asked for.
TEST_F(BluetoothE2E, TurningToTheOtherLandscapeRecalibratesBeforeTheFirstClick) {
  e.pair(*phone);
  e.advance(2);
  VirtualPhone& model = phone->model();
  e.world->rotate(*phone, PhonePosture::landscapeLeft);
  e.advance(2.5);
  clickApp(1);
  ASSERT_EQ(model.screenName(), VirtualPhone::apps()[1]);
  e.session().home();
  e.advance(2);
  ASSERT_EQ(model.screenName(), VirtualPhone::homeScreen);

  const CGSize size = e.session().videoSize().get();
  e.world->rotate(*phone, PhonePosture::landscapeRight);
  e.advance(VirtualPhone::turnSteps * VirtualPhone::turnStepSeconds + 0.1);  // the turn ends on screen
  EXPECT_EQ(e.session().videoSize().get(), size);
  model.takeEvents();
  clickApp(1);
  e.advance(2);
  const auto taps = eventsOf(model, Kind::tap);
  ASSERT_EQ(taps.size(), 1U);
  EXPECT_EQ(taps[0].text, VirtualPhone::apps()[1]);
  EXPECT_EQ(model.screenName(), VirtualPhone::apps()[1]);
  EXPECT_EQ(e.session().orientation().get(), PanelOrientation::topRight);
  EXPECT_EQ(e.model->settings().orientation(true), PanelOrientation::topRight);
}

// The user taps and turns the phone at once: the turn between the landscapes is still seen,
// and the next click waits for the run and lands on its target, not on the mirror point.
TEST_F(BluetoothE2E, ATurnRightAfterInputOrWithTheButtonHeldIsRecalibratedBeforeTheNextClick) {
  e.pair(*phone);
  e.advance(2);
  VirtualPhone& model = phone->model();
  e.world->rotate(*phone, PhonePosture::landscapeLeft);
  e.advance(2.5);
  ASSERT_EQ(e.session().orientation().get(), PanelOrientation::topLeft);
  const double turn = VirtualPhone::turnSteps * VirtualPhone::turnStepSeconds;

  struct Case {
    const char* what;
    bool holdDuringTurn;  // the button is held on the field while the phone turns
    double turnAfterClick;  // else the app's icon is clicked this long before the turn
  };
  const Case cases[] = {
      {"a click 0.1 s before the turn", false, 0.1},
      {"the turn 0.4 s after a click", false, 0.4},
      {"the turn with the button held", true, 0},
      {"the turn right as the click ends", false, 0},
  };
  PhonePosture posture = PhonePosture::landscapeLeft;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CGSize size = model.pictureSize();
    const auto layout = VirtualPhone::Layout::of(size);
    const CGPoint field = normalizedCentre(layout.field(), size);
    posture = posture == PhonePosture::landscapeLeft ? PhonePosture::landscapeRight : PhonePosture::landscapeLeft;
    if (c.holdDuringTurn) {
      clickApp(1);
      e.advance(2);
      e.session().pointerDown(field);
      e.advance(0.2);
      e.world->rotate(*phone, posture);
      e.advance(turn + 0.1);
      e.session().pointerUp(field);
    } else {
      ASSERT_EQ(model.screenName(), VirtualPhone::homeScreen);
      clickApp(1);  // ends 0.1 s after the release
      e.advance(c.turnAfterClick);
      e.world->rotate(*phone, posture);
    }
    e.advance(turn + 0.1);  // the turn ends on screen
    ASSERT_EQ(model.screenName(), VirtualPhone::apps()[1]);
    model.takeEvents();

    e.session().pointerDown(field);
    e.advance(0.1);
    e.session().pointerUp(field);
    e.advance(2);
    const auto taps = eventsOf(model, Kind::tap);
    ASSERT_EQ(taps.size(), 1U);
    EXPECT_EQ(taps[0].text, "field");
    EXPECT_NEAR(taps[0].point.y, layout.field().origin.y + layout.field().size.height / 2, 1);
    EXPECT_EQ(e.session().orientation().get(), model.panelOrientation());

    e.session().home();
    e.advance(2);
  }
}

// The user's own clicks change the whole picture too (an app opens, the home button goes
// back): those are not turns, and the pointer is not sent round the probes after each.
TEST_F(BluetoothE2E, OpeningAnAppInLandscapeStartsNoRun) {
  e.pair(*phone);
  e.advance(2);
  e.world->rotate(*phone, PhonePosture::landscapeLeft);
  e.advance(2.5);
  ASSERT_TRUE(e.session().lastCalibration());
  const Instant calibrated = *e.session().lastCalibration();
  clickApp(1);
  e.advance(2);
  ASSERT_EQ(phone->model().screenName(), VirtualPhone::apps()[1]);
  e.session().home();
  e.advance(2);
  ASSERT_EQ(phone->model().screenName(), VirtualPhone::homeScreen);
  EXPECT_EQ(*e.session().lastCalibration(), calibrated);
}

TEST_F(BluetoothE2E, HiddenPointerCalibrationIsInconclusiveAndStoresNothing) {
  phone->model().setPointerShown(false);
  phone->model().setPanelOrientation(PanelOrientation::upsideDown);
  e.pair(*phone);
  e.advance(2);  // the automatic run after pairing finds nothing either
  const auto run = e.session().calibrate(true);
  e.advance(1.5);
  ASSERT_TRUE(run.isDone());
  EXPECT_EQ(e.session().toast().get(), std::optional<std::string>("Pointeur non détecté : AssistiveTouch est-il activé ?"));
  EXPECT_EQ(e.session().orientation().get(), PanelOrientation::upright);
  EXPECT_FALSE(e.defaults.object(SettingsKey::pointerOrientationPortrait));
  EXPECT_FALSE(e.defaults.object(SettingsKey::pointerOrientationLandscape));

  // The unseen pointer still acts: with the panel the session assumes, a click opens the app.
  phone->model().setPanelOrientation(PanelOrientation::upright);
  clickApp(0);
  EXPECT_EQ(phone->model().screenName(), VirtualPhone::apps()[0]);
}

TEST_F(BluetoothE2E, ClicksDragsTypingAndButtonsReachThePhone) {
  e.pair(*phone);
  e.advance(2);  // calibrated: upright
  VirtualPhone& model = phone->model();

  clickApp(1);
  EXPECT_EQ(model.screenName(), VirtualPhone::apps()[1]);
  const auto taps = eventsOf(model, Kind::tap);
  ASSERT_EQ(taps.size(), 1U);
  EXPECT_EQ(taps[0].text, VirtualPhone::apps()[1]);

  // A drag upwards scrolls the app's list.
  e.session().pointerDown({0.5, 0.8});
  for (double y = 0.75; y >= 0.4; y -= 0.05) {
    e.session().pointerDragged({0.5, y});
    e.advance(0.02, 0.02);
  }
  e.session().pointerUp({0.5, 0.4});
  e.advance(0.1);
  EXPECT_GT(model.listOffset(), 0);

  // "Hello WORLD": Shift for the capital, Caps Lock for the word.
  e.session().modifiersChanged(56, 0x020002);
  type(0x0B);
  e.session().modifiersChanged(56, 0);
  for (std::uint8_t usage : {0x08, 0x0F, 0x0F, 0x12, 0x2C}) type(usage);
  e.session().modifiersChanged(57, 0x010000);
  for (std::uint8_t usage : {0x1A, 0x12, 0x15, 0x0F, 0x07}) type(usage);
  e.session().modifiersChanged(57, 0);
  e.advance(0.1);
  EXPECT_EQ(model.fieldText(), "Hello WORLD");
  EXPECT_FALSE(model.isCapsLockOn());

  const int volume = model.volume();
  e.session().volumeUp();
  e.advance(0.1);
  e.session().volumeUp();
  e.advance(0.1);
  e.session().volumeDown();
  e.advance(0.1);
  EXPECT_EQ(model.volume(), volume + 1);
  e.session().home();
  e.advance(0.1);
  EXPECT_EQ(model.screenName(), VirtualPhone::homeScreen);
  e.session().lock();
  e.advance(0.1);
  EXPECT_TRUE(model.isLocked());
  std::vector<std::string> buttons;
  for (auto& event : eventsOf(model, Kind::button)) buttons.push_back(event.text);
  EXPECT_EQ(buttons, (std::vector<std::string>{"volumeUp", "volumeUp", "volumeDown", "home", "power"}));
}

TEST_F(BluetoothE2E, NothingStaysDownAfterFocusLossStopOrUnplug) {
  e.pair(*phone);
  e.advance(2);
  VirtualPhone& model = phone->model();
  auto press = [&] {
    e.session().modifiersChanged(56, 0x020002);
    e.session().bluetooth().driver().key(0x04, true);
    e.session().pointerDown({0.5, 0.9});
    e.advance(0.1);
    ASSERT_FALSE(model.keysDown().empty());
    ASSERT_TRUE(model.isPointerPressed());
  };
  auto nothingDown = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_TRUE(model.keysDown().empty());
    EXPECT_EQ(model.modifiers(), 0);
    EXPECT_FALSE(model.isPointerPressed());
  };

  press();
  e.session().bluetooth().driver().releaseAll();  // what the screen view does on a focus loss
  e.advance(0.1);
  nothingDown("focus loss");

  press();
  e.model->restartSession();  // stops the session and builds a new one
  e.advance(0.1);
  nothingDown("stop");

  e.advance(2);
  press();
  e.world->unplug(*phone);
  e.advance(0.3);
  EXPECT_EQ(e.model->session().get(), nullptr);
  nothingDown("unplug");
}

// How a French AZERTY keyboard types each character: the keys (evdev codes, named after the
// QWERTY positions), with Shift or AltGr, a dead key first for the accents it composes.
struct Stroke {
  int code;
  bool shift = false;
  bool altGr = false;
};
struct Typed {
  const char* character;
  std::vector<Stroke> strokes;
};
const std::vector<Typed>& azerty() {
  static const std::vector<Typed> table{
      {"a", {{KEY_Q}}},           {"c", {{KEY_C}}},         {"d", {{KEY_D}}},
      {"e", {{KEY_E}}},           {"i", {{KEY_I}}},         {"j", {{KEY_J}}},
      {"l", {{KEY_L}}},           {"m", {{KEY_SEMICOLON}}}, {"o", {{KEY_O}}},
      {"s", {{KEY_S}}},           {"t", {{KEY_T}}},         {"u", {{KEY_U}}},
      {"v", {{KEY_V}}},           {"I", {{KEY_I, true}}},   {"N", {{KEY_N, true}}},
      {"O", {{KEY_O, true}}},     {" ", {{KEY_SPACE}}},     {"-", {{KEY_6}}},
      {",", {{KEY_M}}},           {"?", {{KEY_M, true}}},   {";", {{KEY_COMMA}}},
      {"!", {{KEY_SLASH}}},       {"1", {{KEY_1, true}}},   {"2", {{KEY_2, true}}},
      {"é", {{KEY_2}}},           {"à", {{KEY_0}}},         {"ù", {{KEY_APOSTROPHE}}},
      {"€", {{KEY_E, false, true}}},
      {"ê", {{KEY_LEFTBRACE}, {KEY_E}}},
      {"û", {{KEY_LEFTBRACE}, {KEY_U}}},
      {"ë", {{KEY_LEFTBRACE, true}, {KEY_E}}},
  };
  return table;
}

const std::vector<Typed>& qwertz() {
  static const std::vector<Typed> table{
      {"G", {{KEY_G, true}}},  {"r", {{KEY_R}}},   {"ö", {{KEY_SEMICOLON}}}, {"ß", {{KEY_MINUS}}},
      {"e", {{KEY_E}}},        {":", {{KEY_DOT, true}}}, {" ", {{KEY_SPACE}}},  {"5", {{KEY_5}}},
      {"m", {{KEY_M}}},        {",", {{KEY_COMMA}}},     {"3", {{KEY_3}}},      {"@", {{KEY_Q, false, true}}},
      {"µ", {{KEY_M, false, true}}},          {"€", {{KEY_E, false, true}}},    {"½", {{KEY_5, false, true}}},
      {"«", {{KEY_X, false, true}}},          {"»", {{KEY_Z, false, true}}},    {"z", {{KEY_Y}}},
      {"é", {{KEY_EQUAL}, {KEY_E}}},          {"ç", {{KEY_EQUAL, false, true}, {KEY_C}}},
  };
  return table;
}

// The keyboard of the desktop, seen through the Linux key path (evdev codes, the screen view)
// into the session.
class DesktopKeyboard {
 public:
  explicit DesktopKeyboard(E2EWorld& e)
      : e_(e), view_(e.loop), target_(std::make_shared<SessionScreenTarget>(e.model->session().get())) {
    view_.setTarget(target_);
    view_.setViewSize({393, 852});
  }

  void send(int code, bool pressed, std::optional<std::string> text) {
    const auto mac = keyboard_.event(static_cast<std::uint32_t>(code), pressed, false, std::move(text));
    if (!mac) return;
    if (mac->type == MacKeyEvent::Type::flagsChanged) {
      view_.flagsChanged(*mac);
    } else if (pressed) {
      view_.keyDown(*mac);
    } else {
      view_.keyUp(*mac);
    }
  }

  // Types each character of `sentence` with the strokes `layout` gives it.
  void type(const std::vector<Typed>& layout, const std::string& sentence) {
    for (std::size_t i = 0; i < sentence.size();) {
      std::size_t length = 1;
      while (i + length < sentence.size() && (static_cast<unsigned char>(sentence[i + length]) & 0xC0) == 0x80) ++length;
      const std::string character = sentence.substr(i, length);
      i += length;
      const auto found = std::find_if(layout.begin(), layout.end(), [&](const Typed& t) { return character == t.character; });
      ASSERT_NE(found, layout.end()) << character;
      for (std::size_t k = 0; k < found->strokes.size(); ++k) {
        const Stroke& stroke = found->strokes[k];
        const bool last = k + 1 == found->strokes.size();
        if (stroke.shift) send(KEY_LEFTSHIFT, true, std::nullopt);
        if (stroke.altGr) send(KEY_RIGHTALT, true, std::nullopt);
        // A dead key gives the desktop no text; the key after it gives the composed character.
        send(stroke.code, true, last ? std::optional<std::string>(character) : std::nullopt);
        send(stroke.code, false, std::nullopt);
        if (stroke.altGr) send(KEY_RIGHTALT, false, std::nullopt);
        if (stroke.shift) send(KEY_LEFTSHIFT, false, std::nullopt);
      }
      e_.settle();
    }
  }

 private:
  E2EWorld& e_;
  DeviceScreenView view_;
  std::shared_ptr<SessionScreenTarget> target_;  // the view holds it weakly
  LinuxKeyboard keyboard_;
};

// A French sentence with accents, capitals and punctuation goes through the Linux keyboard
// path (evdev codes, the screen view, the HID driver) to a phone set to AZERTY too, and the
// phone's field holds it exactly.
TEST_F(BluetoothE2E, AFrenchSentenceTypedOnAzertyArrivesExactlyOnAnAzertyPhone) {
  replugWithLayout("iPhone FR", PhoneKeyboardLayout::frenchAzerty, KeyboardLayout{"fr", ""});
  clickApp(0);
  ASSERT_EQ(phone->model().screenName(), VirtualPhone::apps()[0]);

  DesktopKeyboard desktop(e);
  auto send = [&](int code, bool pressed, std::optional<std::string> text) { desktop.send(code, pressed, std::move(text)); };
  const std::string sentence = "Où êtes-vous, Noémie ? Il coûte 12 € à Noël ; déjà !";
  desktop.type(azerty(), sentence);
  e.advance(0.2);
  EXPECT_EQ(phone->model().fieldText(), sentence);
  EXPECT_TRUE(phone->model().keysDown().empty());
  EXPECT_EQ(phone->model().modifiers(), 0);
  EXPECT_EQ(e.session().keyboardWarning().get(), std::nullopt);

  // A character the layout has no key for (the desktop composed it) is named once.
  const std::string warning =
      "« œ » ne se tape pas avec la disposition Français (AZERTY) : l'iPhone reçoit les touches, pas le caractère.";
  for (int i = 0; i < 2; ++i) {
    send(KEY_RIGHTALT, true, std::nullopt);
    send(KEY_O, true, std::string("œ"));
    send(KEY_O, false, std::nullopt);
    send(KEY_RIGHTALT, false, std::nullopt);
    e.settle();
    EXPECT_EQ(e.session().keyboardWarning().get(), std::optional<std::string>(warning));
    EXPECT_EQ(e.session().toast().get(), i == 0 ? std::optional<std::string>(warning) : std::nullopt);
    e.advance(3);  // the toast goes
  }
}

// On a German desktop the AltGr level reaches a German phone: µ, €, @, guillemets, and the
// cedilla's dead key.
TEST_F(BluetoothE2E, AltGrCharactersTypedOnQwertzArriveOnAQwertzPhone) {
  replugWithLayout("iPhone DE", PhoneKeyboardLayout::germanQwertz, KeyboardLayout{"de", ""});
  clickApp(0);
  ASSERT_EQ(phone->model().screenName(), VirtualPhone::apps()[0]);

  DesktopKeyboard desktop(e);
  const std::string sentence = "Größe: 5 µm, 3 € @ «z» ½ é ç";
  desktop.type(qwertz(), sentence);
  e.advance(0.2);
  EXPECT_EQ(phone->model().fieldText(), sentence);
  EXPECT_TRUE(phone->model().keysDown().empty());
  EXPECT_EQ(e.session().keyboardWarning().get(), std::nullopt);
}

// What the phone typed, keys as their characters: its text events, Return and Tab.
std::string typedText(VirtualPhone& phone) {
  std::string text;
  for (const auto& event : phone.events()) {
    if (event.kind == Kind::text) text += event.text;
    if (event.kind == Kind::key && event.text == "Return") text += "\n";
    if (event.kind == Kind::key && event.text == "Tab") text += "\t";
  }
  return text;
}

// The computer's clipboard pasted into a phone set to AZERTY, as the desktop's layout says:
// accents through their keys and dead keys, Ç through Caps Lock, guillemets and € with AltGr,
// line ends as Return; the phone types exactly the paragraph and is left with nothing held.
TEST_F(BluetoothE2E, APastedParagraphArrivesExactlyOnAnAzertyPhone) {
  replugWithLayout("iPhone FR", PhoneKeyboardLayout::frenchAzerty, KeyboardLayout{"fr", ""});
  clickApp(0);
  ASSERT_EQ(phone->model().screenName(), VirtualPhone::apps()[0]);
  phone->model().takeEvents();

  const std::string paragraph = "Où est l'été ? Ça va très bien, merci !\nÀ bientôt :\tÉlise, « 12 € » ; ê ï ù.\n";
  e.session().paste(paragraph);
  EXPECT_TRUE(e.session().pasting().get());
  ASSERT_TRUE(e.pumpUntil([&] { return !e.session().pasting().get(); }));
  e.advance(0.1);
  EXPECT_EQ(typedText(phone->model()), paragraph);
  EXPECT_EQ(phone->model().fieldText(), "Où est l'été ? Ça va très bien, merci !À bientôt :Élise, « 12 € » ; ê ï ù.");
  EXPECT_TRUE(phone->model().keysDown().empty());
  EXPECT_EQ(phone->model().modifiers(), 0);
  EXPECT_FALSE(phone->model().isCapsLockOn());
  EXPECT_EQ(e.session().toast().get(), std::optional<std::string>("Collage en cours : Échap l'arrête."));

  // What the layout has no key for is named once and left out.
  phone->model().takeEvents();
  e.advance(3);
  e.session().paste("Bœuf ☃, œuf ☃ !");
  ASSERT_TRUE(e.pumpUntil([&] { return !e.session().pasting().get(); }));
  e.advance(0.1);
  EXPECT_EQ(typedText(phone->model()), "Buf , uf  !");
  EXPECT_EQ(e.session().toast().get(),
            std::optional<std::string>("« œ » et « ☃ » ne se tapent pas avec la disposition Français (AZERTY) : ces "
                                       "caractères ne sont pas collés."));
}

// Nothing is typed, and a toast says why, without control, without text, or for a layout
// whose keys are not known.
TEST_F(BluetoothE2E, APasteThatCannotBeTypedSaysWhy) {
  struct Case {
    const char* what;
    std::optional<KeyboardLayout> layout;
    bool paired;
    std::string text;
    std::string toast;
  };
  const Case cases[] = {
      {"not paired", KeyboardLayout{"us", ""}, false, "abc", "Collage impossible : le contrôle de l'iPhone n'est pas prêt."},
      {"no text", KeyboardLayout{"us", ""}, true, "", "Le presse-papiers ne contient pas de texte."},
      {"only control characters", KeyboardLayout{"us", ""}, true, "\x1B\x07", "Le presse-papiers ne contient pas de texte."},
      {"layout not read", std::nullopt, true, "abc", "Collage impossible : la disposition du clavier est inconnue."},
      {"layout without a table", KeyboardLayout{"es", ""}, true, "abc",
       "Collage impossible : Vantel ne connaît pas les touches de la disposition Espagnol."},
  };
  for (const auto& c : cases) {
    if (c.paired && e.session().control().get() != ControlState::ready()) {
      e.pair(*phone);
      e.advance(2);
    }
    e.keyboardLayout = c.layout;
    phone->model().takeEvents();
    e.session().paste(c.text);
    EXPECT_FALSE(e.session().pasting().get()) << c.what;
    e.advance(0.2);
    EXPECT_EQ(e.session().toast().get(), std::optional<std::string>(c.toast)) << c.what;
    EXPECT_EQ(typedText(phone->model()), "") << c.what;
    e.advance(3);
  }
}

// Escape pressed in the screen view while a long paste types stops it after the key being
// typed: the phone has a beginning of the text, nothing held, and Escape itself never
// reached it. Keys typed afterwards go through as usual.
TEST_F(BluetoothE2E, EscapeStopsALongPasteWithNothingLeftHeld) {
  replugWithLayout("iPhone US", PhoneKeyboardLayout::us, KeyboardLayout{"us", ""});
  clickApp(0);
  phone->model().takeEvents();
  // The driver's pauses hold it at the tenth stroke until the test lets it go on.
  std::mutex mutex;
  std::condition_variable changed;
  int pauses = 0;
  bool held = false, release = false;
  e.hidSleep = [&](double) {
    std::unique_lock lock(mutex);
    if (++pauses != 10) return;
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Bonjour, le monde ! ";
  DeviceScreenView view(e.loop);
  auto target = std::make_shared<SessionScreenTarget>(e.model->session().get());
  view.setTarget(target);

  e.session().paste(text);
  e.loop.runUntilIdle();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, TestTime::scaled(std::chrono::seconds(30)), [&] { return held; }));
  }
  EXPECT_TRUE(view.keyDown({MacKeyEvent::Type::keyDown, 53, 0, "\x1B", false}));
  EXPECT_TRUE(view.keyUp({MacKeyEvent::Type::keyUp, 53, 0, "\x1B", false}));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(e.pumpUntil([&] { return !e.session().pasting().get(); }));
  e.advance(0.1);
  const std::string typed = typedText(phone->model());
  EXPECT_EQ(typed, text.substr(0, 10));
  EXPECT_TRUE(phone->model().keysDown().empty());
  EXPECT_EQ(phone->model().modifiers(), 0);
  for (const auto& event : phone->model().events()) EXPECT_NE(event.text, "Escape");
  EXPECT_EQ(e.session().toast().get(), std::optional<std::string>("Collage arrêté"));

  // Escape is a key for the phone again.
  EXPECT_TRUE(view.keyDown({MacKeyEvent::Type::keyDown, 53, 0, "\x1B", false}));
  EXPECT_TRUE(view.keyUp({MacKeyEvent::Type::keyUp, 53, 0, "\x1B", false}));
  e.settle();
  EXPECT_EQ(phone->model().events().back().text, "Escape");
}

// The same phone unplugged and plugged back in is selected again, comes back live and ready
// (its Bluetooth link never went), and takes clicks.
TEST_F(BluetoothE2E, ARepluggedPhoneIsSelectedAgainAndTakesClicks) {
  e.pair(*phone);
  e.advance(2);
  const std::string id = phone->captureUniqueID();
  e.world->unplug(*phone);
  e.advance(0.3);
  ASSERT_EQ(e.model->session().get(), nullptr);
  e.world->plugIn(*phone);
  e.advance(0.5);
  ASSERT_NE(e.model->session().get(), nullptr);
  EXPECT_EQ(e.session().deviceID(), id);
  EXPECT_EQ(e.session().video().get(), VideoState::live());
  EXPECT_EQ(e.session().control().get(), ControlState::ready());
  e.advance(2);  // the run that control coming up schedules
  clickApp(2);
  EXPECT_EQ(phone->model().screenName(), VirtualPhone::apps()[2]);
}

TEST_F(BluetoothE2E, UnplugEndsTheSessionAndASecondPhoneWaitsItsTurn) {
  SimulatedPhoneOptions options;
  options.name = "iPhone B";
  auto& second = e.plugIn(options);
  e.advance(0.3);
  EXPECT_EQ(e.session().deviceID(), phone->captureUniqueID());  // the second one does not replace it
  e.world->unplug(*phone);
  e.advance(0.3);
  ASSERT_NE(e.model->session().get(), nullptr);
  EXPECT_EQ(e.session().deviceID(), second.captureUniqueID());

  // A change of control mode rebuilds the session with the new channel.
  e.defaults.set("developerMode", true);
  e.defaults.set("controlMode", std::string("webDriverAgent"));
  const auto before = e.model->session().get();
  e.model->restartSession();
  e.settle();
  ASSERT_NE(e.model->session().get(), before);
  EXPECT_EQ(e.session().mode(), ControlMode::webDriverAgent);
  EXPECT_EQ(e.session().deviceID(), second.captureUniqueID());
}

}  // namespace
}  // namespace vantel::e2e
