// The WebDriverAgent channel end to end: the session finds the virtual iPhone on its usbmux
// daemon, forwards a port to its agent, launches the agent through the stand-in build tool
// when needed, and the phone sees every gesture at the right device points.

#include <gtest/gtest.h>

#include "app/device_screen_view.hpp"
#include "app/host_texts.hpp"
#include "app/session_screen_target.hpp"
#include "core/wda/text_characters.hpp"
#include "tests/e2e/e2e_world.hpp"

namespace vantel::e2e {
namespace {

using Kind = PhoneEvent::Kind;

class WDAE2E : public testing::Test {
 protected:
  void watch() {
    sessionWatch = e.model->session().subscribe(e.loop, [this](const std::shared_ptr<DeviceSession>& s) {
      if (s) controlWatch = s->control().subscribe(e.loop, [this](const ControlState& c) { states.push_back(c); });
    });
  }
  SimulatedPhone& startWith(SimulatedPhoneOptions options) {
    e.start();
    watch();
    return e.plugIn(std::move(options), 1);  // the agent reports the size; few frames suffice
  }
  bool becomes(const ControlState& state, double step = 0) {
    return e.pumpUntil(
        [&] {
          const auto session = e.model->session().get();
          return session && session->control().get() == state;
        },
        step);
  }
  bool passedThrough(const ControlState& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }

  E2EWorld e;
  std::vector<ControlState> states;
  Subscription sessionWatch;
  Subscription controlWatch;
};

SimulatedPhoneOptions agentMode(AgentMode mode, double delay = 1,
                                std::optional<std::vector<std::string>> lines = std::nullopt,
                                std::optional<int> exitCode = std::nullopt) {
  SimulatedPhoneOptions options;
  options.agent = mode;
  options.buildTool.agentDelay = delay;
  if (lines) options.buildTool.lines = *lines;
  options.buildTool.exitCode = exitCode;
  return options;
}

const ControlState launching = ControlState::connecting("Lancement de WebDriverAgent (30 à 90 s la première fois)…");

TEST_F(WDAE2E, RunningAgentIsReadyAndTakesGesturesAtDevicePoints) {
  e.useWebDriverAgent();
  auto& phone = startWith(agentMode(AgentMode::running));
  ASSERT_TRUE(becomes(ControlState::ready()));
  EXPECT_FALSE(passedThrough(launching));  // the build tool never ran
  DeviceSession& session = e.session();
  EXPECT_EQ(session.deviceSize().get(), (CGSize{393, 852}));
  EXPECT_EQ(session.udid(), std::optional<std::string>(phone.serialNumber()));

  VirtualPhone& model = phone.model();
  const auto layout = VirtualPhone::Layout::of(model.pictureSize());
  const CGRect icon = layout.icon(2);
  const CGPoint centre{icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2};
  session.handle(Gesture::tap(centre));
  ASSERT_TRUE(e.pumpUntil([&] { return model.screenName() == VirtualPhone::apps()[2]; }));

  // Actions in flight together may reach the phone in any order: one at a time here.
  session.handle(Gesture::longPress({100, 300}, 0.8));
  ASSERT_TRUE(e.pumpUntil([&] { return model.events().size() >= 2; }));
  session.handle(Gesture::drag({200, 700}, {200, 400}, 0.05));
  ASSERT_TRUE(e.pumpUntil([&] { return model.listOffset() > 0; }));
  session.typeText("Bon");
  session.typeText("jour");
  e.loop.advance(0.05);  // typing pauses: one batch goes out
  ASSERT_TRUE(e.pumpUntil([&] { return model.fieldText() == "Bonjour"; }));

  std::vector<PhoneEvent> seen;
  for (auto& event : model.events()) {
    if (event.kind != Kind::scroll) seen.push_back(event);
  }
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_EQ(seen[0].kind, Kind::tap);
  EXPECT_EQ(seen[0].point, centre);
  EXPECT_EQ(seen[1].kind, Kind::longPress);
  EXPECT_EQ(seen[1].point, (CGPoint{100, 300}));
  EXPECT_EQ(seen[2].kind, Kind::drag);
  EXPECT_EQ(seen[2].point, (CGPoint{200, 700}));
  EXPECT_EQ(seen[2].to, (CGPoint{200, 400}));
  EXPECT_EQ(seen[3].kind, Kind::text);
  EXPECT_EQ(seen[3].text, "Bonjour");  // batched into one request

  session.home();
  ASSERT_TRUE(e.pumpUntil([&] { return model.screenName() == VirtualPhone::homeScreen; }));
  session.lock();
  ASSERT_TRUE(e.pumpUntil([&] { return model.isLocked(); }));
}

// A pasted paragraph reaches a phone set to US exactly: the agent types text, so accents,
// guillemets and emoji need no key. A long paste goes in pieces of whole characters, and
// Escape stops it between two of them.
TEST_F(WDAE2E, PastedTextArrivesExactlyInPiecesAndEscapeStopsTheRest) {
  e.useWebDriverAgent();
  auto& phone = startWith(agentMode(AgentMode::running));
  ASSERT_TRUE(becomes(ControlState::ready()));
  DeviceSession& session = e.session();
  VirtualPhone& model = phone.model();
  ASSERT_EQ(model.keyboardLayout(), PhoneKeyboardLayout::us);
  const auto layout = VirtualPhone::Layout::of(model.pictureSize());
  const CGRect icon = layout.icon(0);
  session.handle(Gesture::tap({icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2}));
  ASSERT_TRUE(e.pumpUntil([&] { return model.screenName() == VirtualPhone::apps()[0]; }));
  model.takeEvents();

  const std::string paragraph = "« Où est l'été ? Ça va très bien, merci ! »\r\nÀ bientôt 👋🏽\tœ";
  session.paste(paragraph);
  ASSERT_TRUE(e.pumpUntil([&] { return !session.pasting().get(); }));
  EXPECT_EQ(model.fieldText(), "« Où est l'été ? Ça va très bien, merci ! »\nÀ bientôt 👋🏽\tœ");
  EXPECT_EQ(model.takeEvents().size(), 1u);

  // 450 characters: three requests of at most 200, each ending on a whole character.
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "é👍🏽a";
  const std::string before = model.fieldText();
  session.paste(longText);
  ASSERT_TRUE(e.pumpUntil([&] { return !session.pasting().get(); }));
  EXPECT_EQ(model.fieldText(), before + longText);
  std::vector<std::size_t> pieces;
  for (const auto& event : model.takeEvents()) pieces.push_back(TextCharacters::split(event.text)->size());
  EXPECT_EQ(pieces, (std::vector<std::size_t>{200, 200, 50}));

  // Escape through the screen view while the first piece is on its way (the paste starts on
  // the main loop, the key comes right after): the rest stays here.
  DeviceScreenView view(e.loop);
  auto target = std::make_shared<SessionScreenTarget>(e.model->session().get());
  view.setTarget(target);
  session.paste(longText);
  bool taken = false;
  e.loop.post([&] { taken = view.keyDown({MacKeyEvent::Type::keyDown, 53, 0, "\x1B", false}); });
  ASSERT_TRUE(e.pumpUntil([&] { return !session.pasting().get(); }));
  EXPECT_TRUE(taken);
  EXPECT_EQ(model.takeEvents().size(), 1u);
  EXPECT_EQ(session.toast().get(), std::optional<std::string>("Collage arrêté"));
}

// The screen view turns a click into device points with the size the agent reports: after a
// turn that size must be the landscape one, or the tap lands at portrait points.
TEST_F(WDAE2E, AfterATurnAClickInTheScreenViewTapsAtLandscapePoints) {
  e.useWebDriverAgent();
  auto& phone = startWith(agentMode(AgentMode::running));
  ASSERT_TRUE(becomes(ControlState::ready()));
  e.world->rotate(phone, PhonePosture::landscapeLeft);
  ASSERT_TRUE(e.pumpUntil([&] { return e.session().deviceSize().get() == CGSize{852, 393}; }, 0.1));
  ASSERT_EQ(e.session().videoSize().get(), (CGSize{852, 393}));

  VirtualPhone& model = phone.model();
  model.takeEvents();
  DeviceScreenView view(e.loop);
  auto target = std::make_shared<SessionScreenTarget>(e.model->session().get());
  view.setTarget(target);
  view.setViewSize({426, 196.5});  // the window at half the phone's size
  const auto size = model.pictureSize();
  const CGRect icon = VirtualPhone::Layout::of(size).icon(5);
  const CGPoint centre{icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2};
  const CGPoint at{centre.x / 2, centre.y / 2};
  const double now = toSeconds(e.loop.now().time_since_epoch());
  view.mouseDown({at, now});
  view.mouseUp({at, now + 0.05});
  ASSERT_TRUE(e.pumpUntil([&] { return !model.events().empty(); }));
  const auto events = model.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].kind, Kind::tap);
  EXPECT_NEAR(events[0].point.x, centre.x, 1);  // device points are rounded
  EXPECT_NEAR(events[0].point.y, centre.y, 1);
  EXPECT_EQ(events[0].text, VirtualPhone::apps()[5]);
  EXPECT_EQ(model.screenName(), VirtualPhone::apps()[5]);
}

TEST_F(WDAE2E, AbsentAgentIsLaunchedThroughTheBuildTool) {
  e.useWebDriverAgent();
  startWith(agentMode(AgentMode::startable, 5));
  ASSERT_TRUE(becomes(launching));
  ASSERT_TRUE(becomes(ControlState::ready(), 0.25));
  EXPECT_EQ(e.session().deviceSize().get(), (CGSize{393, 852}));
}

TEST_F(WDAE2E, FailedBuildEndsWithItsDiagnosisAndCode) {
  e.useWebDriverAgent();
  startWith(agentMode(AgentMode::absent, 1, {{"error: Unable to launch: the device is locked"}}, 65));
  const auto failure = ControlState::failed("Déverrouillez l'iPhone puis réessayez. (code 65)");
  const Instant began = e.loop.now();
  ASSERT_TRUE(becomes(failure, 0.25));
  EXPECT_LT(e.loop.now() - began, toDuration(120));
  e.loop.advance(130);  // the launch loop stopped: nothing overwrites the diagnosis
  e.settle();
  EXPECT_EQ(e.session().control().get(), failure);
}

// A command that builds the agent needs the team: without one nothing starts.
TEST_F(WDAE2E, NoTeamIDStartsNothingWhenTheCommandNamesIt) {
  e.useWebDriverAgent("");
  e.defaults.set("wdaLaunchCommand", WDALaunchCommand::quote(e.world->buildToolPath()) + " runwda --udid={udid} --team={teamID}");
  startWith(agentMode(AgentMode::startable));
  ASSERT_TRUE(becomes(ControlState::off(
      "Vidéo seule. Renseignez votre Team ID Apple dans les Préférences pour activer le contrôle.")));
  EXPECT_FALSE(passedThrough(launching));
  e.loop.advance(10);
  e.settle();
  EXPECT_EQ(e.session().control().get().kind(), ControlState::Case::off);
}

// On Linux the agent cannot be built: the default launcher starts the one installed on the
// phone, with no team; a command left empty waits for the user to start it; a launcher that
// is not installed is named with what to do.
TEST_F(WDAE2E, LinuxLaunchersStartWaitForOrNameWhatIsMissing) {
  e.useWebDriverAgent("");
  auto& phone = startWith(agentMode(AgentMode::startable, 2));
  ASSERT_TRUE(becomes(launching));
  ASSERT_TRUE(becomes(ControlState::ready(), 0.25));
  ASSERT_NE(e.model->session().get(), nullptr);

  e.defaults.set("wdaLaunchCommand", std::string("  "));
  e.world->stopAgent(phone);
  e.model->restartSession();
  const ControlState waiting = ControlState::connecting("En attente de WebDriverAgent : lancez-le sur l'iPhone…");
  ASSERT_TRUE(becomes(waiting, 0.25));
  e.world->startAgent(phone);  // by hand
  ASSERT_TRUE(becomes(ControlState::ready(), 0.25));

  e.defaults.set("wdaLaunchCommand", std::string("vantel-no-such-launcher runwda --udid={udid}"));
  e.world->stopAgent(phone);
  e.model->restartSession();
  ASSERT_TRUE(becomes(ControlState::failed(
      "« vantel-no-such-launcher » est introuvable : installez-le ou corrigez la commande de lancement de "
      "WebDriverAgent dans les Préférences.")));
}

TEST_F(WDAE2E, UsbProblemsGiveTheirStates) {
  e.useWebDriverAgent();
  auto& phone = startWith(agentMode(AgentMode::running));
  ASSERT_TRUE(becomes(ControlState::ready()));
  e.world->usbmuxd().setDevices({});  // still on capture, gone from usbmux
  e.session().retryControl();
  ASSERT_TRUE(becomes(ControlState::off("iPhone non trouvé sur USB. Déverrouillez-le et touchez « Se fier »."),
                      0.25));

  E2EWorld unreachable;
  unreachable.useWebDriverAgent();
  unreachable.start();
  (void)phone;
  unreachable.model.reset();
  AppModel::Platform broken{.capture = unreachable.world->sharedCapturePlatform(),
                            .radio = unreachable.world->radio()->managerFactory(),
                            .main = unreachable.loop,
                            .defaults = unreachable.defaults,
                            .usbmuxSocketPath = "/nonexistent/usbmuxd"};
  broken.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  broken.background = &unreachable.loop;
  broken.peripheralQueue = &unreachable.loop;
  broken.captureSessionQueue = &unreachable.loop;
  broken.captureFrameQueue = &unreachable.loop;
  unreachable.model = AppModel::create(std::move(broken));
  unreachable.plugIn();
  ASSERT_TRUE(unreachable.pumpUntil([&] {
    const auto session = unreachable.model->session().get();
    // No daemon at that path: named as such, not blamed on the cable.
    return session && session->control().get() ==
                          ControlState::off(std::string(HostTexts::usbmuxdNotRunning));
  }));
}

}  // namespace
}  // namespace vantel::e2e
