// The WebDriverAgent channel of a session: the fake usbmux daemon carries the tunnel to a
// local HTTP server standing for the agent; the build tool is a script. Real threads answer,
// so the loop is pumped until a condition holds, within a deadline.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/wda/transport_error.hpp"
#include "tests/app/session_world.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/fake_usbmuxd/fake_usbmuxd.hpp"
#include "tests/fixtures/wda_server/fake_wda_server.hpp"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using testing_support::SessionWorld;
using Reply = FakeWDAServer::Reply;

constexpr const char* captureID = "00008110-000A1B2C3D4E5F60";
constexpr const char* udid = "00008110-000A1B2C3D4E5F60";
constexpr const char* teamID = "ABCDE12345";
const ControlState notRunning = ControlState::off(
    "usbmuxd ne tourne pas : installez le paquet « usbmuxd » et rebranchez l'iPhone, ou lancez « sudo systemctl start "
    "usbmuxd ». Nouvel essai toutes les 2 s.");

class WDAControl : public testing::Test {
 protected:
  WDAControl() {
    fs::create_directories(project);
    world.defaults.set(SettingsKey::developerMode, true);
    world.defaults.set(SettingsKey::controlMode, std::string("webDriverAgent"));
    world.defaults.set(SettingsKey::wdaProjectPath, project.string());
    world.usbmuxSocketPath = daemon.socketPath();
    world.wdaBuildTool = tool.string();
    daemon.setDevices({UsbmuxDevice{5, udid, "USB"}});
    daemon.routePort(8100, static_cast<std::uint16_t>(agent.port()));
    agent.reply("/session", Reply{200, R"({"value":{"sessionId":"S1"}})"});
    agent.reply("/session/S1/window/size", Reply{200, R"({"value":{"width":393,"height":852}})"});
    writeTool("echo started > '" + (root / "started").string() + "'\nexec sleep 60\n");
  }
  ~WDAControl() override {
    world.model.reset();
    world.loop.runUntilIdle();
    fs::remove_all(root);
  }

  void writeTool(const std::string& body) {
    std::ofstream(tool) << "#!/bin/sh\n" << body;
    fs::permissions(tool, fs::perms::owner_all);
  }

  DeviceSession& startSession() {
    world.start();
    world.capture->plug({captureID, "iPhone de Lou"}, SimVideo{});
    world.settle();
    return world.session();
  }

  // Pumps the loop until `done` holds. With a step, virtual time moves to the next timer (at
  // most `step` at a time), never while only real threads have work: a probe in flight
  // holds the clock.
  template <class Predicate>
  bool pumpUntil(Predicate done, double step = 0) {
    const auto deadline = std::chrono::steady_clock::now() + TestTime::scaled(std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < deadline) {
      world.loop.runUntilIdle();
      if (done()) return true;
      const auto next = world.loop.secondsToNextJob();
      if (step > 0 && next) {
        world.loop.advance(std::min(step, *next));
      } else {
        std::this_thread::yield();
      }
    }
    return done();
  }
  bool becomes(DeviceSession& session, const ControlState& state, double step = 0) {
    return pumpUntil([&] { return session.control().get() == state; }, step);
  }
  std::vector<FakeWDAServer::Request> requestsTo(const std::string& path) {
    std::vector<FakeWDAServer::Request> found;
    for (auto& r : agent.requests()) {
      if (r.path == path) found.push_back(r);
    }
    return found;
  }

  SessionWorld world;
  FakeUsbmuxd daemon;
  FakeWDAServer agent;
  const fs::path root = fs::temp_directory_path() / ("vantel-wda-" + std::to_string(::getpid()));
  const fs::path project = root / "WebDriverAgent.xcodeproj";
  const fs::path tool = root / "ios";
};

TEST_F(WDAControl, RunningAgentBecomesReadyAndTakesGestures) {
  world.defaults.set(SettingsKey::teamID, std::string("not checked"));
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::ready()));
  EXPECT_FALSE(fs::exists(root / "started"));  // the build tool never ran
  EXPECT_EQ(session.deviceSize().get(), (CGSize{393, 852}));
  EXPECT_EQ(session.udid(), std::optional<std::string>(udid));
  ASSERT_EQ(daemon.connectRequests().size(), 1U);
  EXPECT_EQ(daemon.connectRequests()[0], (FakeUsbmuxd::ConnectRequest{5, 8100}));

  session.handle(Gesture::tap({100.5, 200.3}));
  session.handle(Gesture::longPress({10, 20}, 1.5));
  session.handle(Gesture::drag({10, 700}, {10, 100}, 0.05));
  session.home();
  session.lock();
  session.volumeUp();  // nothing on this channel
  session.typeText("Bon");
  session.typeText("jour ");
  session.typeText("à tous");
  world.loop.advance(0.05);  // the batch goes out once typing pauses
  ASSERT_TRUE(pumpUntil([&] { return agent.requestCount() >= 9; }));
  world.loop.advance(1);
  world.settle();

  struct Expected {
    std::string path;
    std::string body;
  };
  const Expected expected[] = {
      {"/session/S1/wda/tap", R"({"x":100.5,"y":200.3})"},
      {"/session/S1/wda/touchAndHold", R"({"duration":1.5,"x":10.0,"y":20.0})"},
      {"/session/S1/wda/dragfromtoforduration",
       R"({"duration":0.05,"fromX":10.0,"fromY":700.0,"toX":10.0,"toY":100.0})"},
      {"/wda/homescreen", ""},
      {"/wda/lock", ""},
  };
  for (const auto& e : expected) {
    const auto seen = requestsTo(e.path);
    ASSERT_EQ(seen.size(), 1U) << e.path;
    if (!e.body.empty()) {
      EXPECT_EQ(seen[0].body, e.body) << e.path;
    }
  }
  const auto keys = requestsTo("/session/S1/wda/keys");
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_NE(keys[0].body.find(R"("j","o","u","r"," ","à"," ","t")"), std::string::npos) << keys[0].body;
  EXPECT_EQ(requestsTo("/wda/pressButton").size() + requestsTo("/session/S1/wda/pressButton").size(), 0U);
  EXPECT_EQ(session.control().get(), ControlState::ready());
}

TEST_F(WDAControl, RefusedActionShowsAToastAndStaysReady) {
  agent.reply("/session/S1/wda/tap", Reply{500, R"({"value":{"error":"unknown error","message":"no"}})"});
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::ready()));
  session.handle(Gesture::tap({1, 2}));
  ASSERT_TRUE(pumpUntil([&] { return session.toast().get().has_value(); }));
  EXPECT_EQ(session.toast().get(), std::optional<std::string>("Action non exécutée sur l'iPhone"));
  EXPECT_EQ(session.control().get(), ControlState::ready());
}

TEST_F(WDAControl, NothingIsSentOrSaidBeforeReady) {
  daemon.routePort(8100, 1);  // nothing answers: the agent is absent
  world.defaults.set(SettingsKey::autoLaunchWDA, false);
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::off("Contrôle désactivé. Lancez WebDriverAgent ou activez le lancement "
                                                 "auto dans les Préférences.")));
  session.handle(Gesture::tap({1, 2}));
  session.typeText("perdu");
  world.loop.advance(1);
  world.settle();
  EXPECT_EQ(agent.requestCount(), 0U);
  EXPECT_EQ(session.toast().get(), std::nullopt);

  // The agent comes up; a retry finds it, and the typed text was not kept.
  daemon.routePort(8100, static_cast<std::uint16_t>(agent.port()));
  session.retryControl();
  ASSERT_TRUE(becomes(session, ControlState::ready()));
  world.loop.advance(1);
  world.settle();
  EXPECT_TRUE(requestsTo("/session/S1/wda/keys").empty());
}

TEST_F(WDAControl, AbsentAgentIsLaunchedAndBecomesReady) {
  world.defaults.set(SettingsKey::teamID, std::string(teamID));
  daemon.routePort(8100, 1);
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::connecting("Lancement de WebDriverAgent (30 à 90 s la première fois)…")));
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(root / "started"); }));
  world.loop.advance(5);  // a few probes go unanswered
  world.settle();
  EXPECT_EQ(session.control().get().kind(), ControlState::Case::connecting);
  daemon.routePort(8100, static_cast<std::uint16_t>(agent.port()));
  ASSERT_TRUE(becomes(session, ControlState::ready(), 0.25));
  EXPECT_EQ(session.deviceSize().get(), (CGSize{393, 852}));
}

TEST_F(WDAControl, FailedBuildEndsWithItsDiagnosisWithoutWaitingOutTheDeadline) {
  world.defaults.set(SettingsKey::teamID, std::string(teamID));
  const auto trigger = root / "fail now";
  writeTool("while [ ! -e '" + trigger.string() + "' ]; do sleep 0.01; done\necho 'error: iPhone is locked'\nexit 65\n");
  daemon.routePort(8100, 1);
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::connecting("Lancement de WebDriverAgent (30 à 90 s la première fois)…")));
  for (int i = 0; i < 80; ++i) {  // 20 s of probes on virtual time
    world.loop.advance(0.25);
    pumpUntil([] { return true; });
  }
  std::ofstream(trigger) << "";
  const auto failure = ControlState::failed("Déverrouillez l'iPhone puis réessayez. (code 65)");
  ASSERT_TRUE(becomes(session, failure));
  // The launch loop stops at its next check instead of reporting the deadline 100 s later.
  world.loop.advance(130);
  pumpUntil([] { return true; });
  EXPECT_EQ(session.control().get(), failure);
}

TEST_F(WDAControl, SilentAgentFailsAfterTheDeadlineWithTheBuildOutput) {
  world.defaults.set(SettingsKey::teamID, std::string(teamID));
  writeTool("echo 'Signing for WebDriverAgentRunner requires a development team'\necho > '" +
            (root / "started").string() + "'\nexec sleep 60\n");
  daemon.routePort(8100, 1);
  DeviceSession& session = startSession();
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(root / "started"); }));
  const Instant began = world.loop.now();
  ASSERT_TRUE(pumpUntil([&] { return session.control().get().kind() == ControlState::Case::failed; }, 0.5));
  EXPECT_GE(world.loop.now() - began, toDuration(119));
  EXPECT_EQ(session.control().get(),
            ControlState::failed("WebDriverAgent ne répond pas après 120 s. Signature impossible : vérifiez le Team "
                                 "ID et le profil avec lequel WebDriverAgent a été signé pour cet iPhone."));
}

// A launch command that builds the agent names the team; the default one does not need it.
TEST_F(WDAControl, LaunchRefusalsAndMissingTeam) {
  daemon.routePort(8100, 1);
  world.defaults.set(SettingsKey::wdaLaunchCommand, WDALaunchCommand::quote(tool.string()) + " build --team={teamID}");
  struct Case {
    std::string team;
    ControlState expected;
  };
  const Case cases[] = {
      {"", ControlState::off("Vidéo seule. Renseignez votre Team ID Apple dans les Préférences pour activer le "
                             "contrôle.")},
      {"abc", ControlState::failed(WDARunnerError::invalidTeamID().description())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.team);
    world.defaults.set(SettingsKey::teamID, c.team);
    DeviceSession& session = world.model ? world.session() : startSession();
    if (world.model->session().get()->control().get() != ControlState::connecting("Connexion USB…")) {
      session.retryControl();
    }
    ASSERT_TRUE(becomes(session, c.expected));
    EXPECT_FALSE(fs::exists(root / "started"));
  }
}

TEST_F(WDAControl, UsbProblemsHaveTheirOwnStates) {
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::ready()));

  daemon.setDevices({UsbmuxDevice{7, "AAAAAAAAAAAAAAAAAAAAAAAA", "USB"}, UsbmuxDevice{8, "BBBBBBBBBBBBBBBBBBBBBBBB", "USB"}});
  session.retryControl();
  ASSERT_TRUE(becomes(session, ControlState::off("iPhone non trouvé sur USB. Déverrouillez-le et touchez « Se fier ».")));

  // A daemon that answers nonsense is unreachable; no daemon at all is named as such.
  daemon.setReply(FakeUsbmuxd::Reply::shortHeader);
  world.model.reset();
  world.loop.runUntilIdle();
  DeviceSession& unreachable = startSession();
  ASSERT_TRUE(becomes(unreachable,
                      ControlState::off("usbmuxd injoignable. Vérifiez le câble et que l'iPhone fait confiance à cet ordinateur.")));

  world.usbmuxSocketPath = "/nonexistent/usbmuxd";
  world.model.reset();
  world.loop.runUntilIdle();
  DeviceSession& absent = startSession();
  ASSERT_TRUE(becomes(absent, notRunning));
}

// usbmuxd not started yet: control says so and what to do, and comes up by itself once the
// daemon answers at its path.
TEST_F(WDAControl, AnAbsentUsbmuxdIsNamedAndControlComesUpWhenItStarts) {
  const fs::path link = root / "usbmuxd";
  world.usbmuxSocketPath = link.string();
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, notRunning, 0.5));
  world.loop.advance(10);  // asked again and again, still nothing
  world.settle();
  EXPECT_EQ(session.control().get(), notRunning);
  fs::create_symlink(daemon.socketPath(), link);
  ASSERT_TRUE(becomes(session, ControlState::ready(), 0.5));
}

// usbmuxd killed while control is ready: its listener's connection closes, control stops
// reading ready at once and comes back with the next daemon.
TEST_F(WDAControl, AUsbmuxdThatDiesIsNoticedAndControlComesBackWithTheNext) {
  const fs::path link = root / "usbmuxd";
  auto first = std::make_unique<FakeUsbmuxd>();
  first->setDevices({UsbmuxDevice{5, udid, "USB"}});
  first->routePort(8100, static_cast<std::uint16_t>(agent.port()));
  fs::create_symlink(first->socketPath(), link);
  world.usbmuxSocketPath = link.string();
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::ready()));
  ASSERT_TRUE(pumpUntil([&] { return first->listenerCount() == 1; }));

  std::vector<ControlState> seen;
  auto watch = session.control().subscribe(world.loop, [&](const ControlState& state) { seen.push_back(state); });
  first.reset();
  fs::remove(link);
  ASSERT_TRUE(becomes(session, notRunning, 0.5));
  world.loop.advance(6);
  world.settle();
  EXPECT_EQ(session.control().get(), notRunning);
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), ControlState::ready()), 0);

  fs::create_symlink(daemon.socketPath(), link);
  ASSERT_TRUE(becomes(session, ControlState::ready(), 0.5));
  EXPECT_TRUE(pumpUntil([&] { return daemon.listenerCount() == 1; }));
  session.handle(Gesture::tap({5, 5}));
  EXPECT_TRUE(pumpUntil([&] { return !requestsTo("/session/S1/wda/tap").empty(); }));
}

TEST_F(WDAControl, RetryReplacesTheForwarder) {
  DeviceSession& session = startSession();
  ASSERT_TRUE(becomes(session, ControlState::ready()));
  session.retryControl();
  ASSERT_TRUE(pumpUntil([&] { return daemon.connectRequests().size() >= 2; }));
  ASSERT_TRUE(becomes(session, ControlState::ready()));
  // Both attempts reached the phone through a tunnel of their own; the session still works.
  session.handle(Gesture::tap({5, 5}));
  ASSERT_TRUE(pumpUntil([&] { return !requestsTo("/session/S1/wda/tap").empty(); }));
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// An action still waiting for the agent when the application quits must not outlive the
// session: its answer would come to a main loop that is gone.
TEST_F(WDAControl, ActionInFlightEndsWithTheSession) {
  agent.reply("/session/S1/wda/tap", Reply{.silent = true});
  auto quitting = std::make_unique<SessionWorld>();
  quitting->defaults.set(SettingsKey::developerMode, true);
  quitting->defaults.set(SettingsKey::controlMode, std::string("webDriverAgent"));
  quitting->usbmuxSocketPath = daemon.socketPath();
  quitting->start();
  quitting->capture->plug({captureID, "iPhone"}, SimVideo{});
  const auto deadline = std::chrono::steady_clock::now() + TestTime::scaled(std::chrono::seconds(20));
  auto ready = [&] {
    const auto session = quitting->model->session().get();
    return session && session->control().get() == ControlState::ready();
  };
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    quitting->loop.runUntilIdle();
    std::this_thread::yield();
  }
  ASSERT_EQ(quitting->session().control().get(), ControlState::ready());
  quitting->session().handle(Gesture::tap({1, 2}));
  quitting->loop.runUntilIdle();
  agent.waitForRequests(4);  // status, session, size, tap
  quitting.reset();          // the model, the session and the loop go
  agent.stop();              // the silent answer ends now
}

}  // namespace
}  // namespace vantel
