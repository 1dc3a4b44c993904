// The USB face through the product's own usbmux client, forwarder, agent client and runner,
// on real sockets; and unplugging through every face at once.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <httplib.h>

#include "app/wda_runner.hpp"
#include "core/runtime/manual_loop.hpp"
#include "core/usbmux/port_forwarder.hpp"
#include "core/usbmux/usbmux_client.hpp"
#include "core/wda/validation.hpp"
#include "core/wda/wda_client.hpp"
#include "sim/simulated_world.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

namespace vantel {
namespace {

using TestSockets::eventually;

// Runs the loop until `condition` holds; replies come from real threads.
bool runUntil(ManualLoop& loop, const std::function<bool()>& condition) {
  return eventually([&] {
    loop.runUntilIdle();
    return condition();
  });
}

// A Listen connection read with the product's codec.
class Listener {
 public:
  explicit Listener(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A message that never comes fails the test instead of hanging it.
    const timeval timeout{static_cast<time_t>(TestTime::scaledSeconds(20)), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const UsbmuxPacket::Message listen{{"MessageType", "Listen"}, {"ClientVersionString", "test"}, {"ProgName", "test"}};
    const auto packet = UsbmuxPacket::encode(listen, 7).value();
    EXPECT_TRUE(TestSockets::sendAll(fd_, packet.data(), packet.size()));
  }
  ~Listener() { ::close(fd_); }

  UsbmuxPacket::Message next() {
    const auto head = TestSockets::readSome(fd_, UsbmuxPacket::headerSize);
    const std::vector<std::uint8_t> headBytes(head.begin(), head.end());
    const auto header = UsbmuxPacket::decodeHeader(headBytes);
    if (!header || header->length < UsbmuxPacket::headerSize) return {};
    const auto body = TestSockets::readSome(fd_, header->length - UsbmuxPacket::headerSize);
    const std::vector<std::uint8_t> bytes(body.begin(), body.end());
    auto message = UsbmuxPacket::decodeBody(bytes);
    return message ? message.value() : UsbmuxPacket::Message{};
  }

 private:
  int fd_ = -1;
};

std::string text(const UsbmuxPacket::Message& message, const char* key) {
  const auto* value = plistEntry<std::string>(message, key);
  return value ? *value : "";
}
std::int64_t number(const UsbmuxPacket::Message& message, const char* key) {
  const auto* value = plistEntry<std::int64_t>(message, key);
  return value ? *value : -1;
}

class USBFace : public ::testing::Test {
 protected:
  std::shared_ptr<PortForwarder> forwardAgent(const SimulatedPhone& phone) {
    auto forwarder = PortForwarder::create([client = client, id = phone.deviceID()] {
      return client.connect(id, SimulatedWorld::agentPort);
    });
    EXPECT_TRUE(forwarder->start().ok());
    return forwarder;
  }

  ManualLoop loop;
  std::unique_ptr<SimulatedWorld> world = SimulatedWorld::create(loop);
  UsbmuxClient client{world->usbmuxSocketPath()};
};

TEST_F(USBFace, listsThePhoneWhoseSerialTheCaptureDeviceMatches) {
  auto& phone = world->plugIn();
  const auto devices = client.listDevices();
  ASSERT_TRUE(devices.ok());
  ASSERT_EQ(devices.value().size(), 1u);
  EXPECT_EQ(devices.value().front(), (UsbmuxDevice{phone.deviceID(), phone.serialNumber(), "USB"}));

  const auto captured = world->capturePlatform().externalDevices();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured.front().uniqueID, phone.captureUniqueID());
  EXPECT_EQ(captured.front().modelID, "iOS Device");
  EXPECT_EQ(captured.front().manufacturer, "Apple Inc.");
  // Two phones: only the serial number can tell them apart.
  auto& second = world->plugIn();
  EXPECT_EQ(Validation::match(second.captureUniqueID(), client.listDevices().value()), (UsbmuxDevice{second.deviceID(), second.serialNumber(), "USB"}));
  EXPECT_EQ(Validation::match(phone.captureUniqueID(), client.listDevices().value()), devices.value().front());
}

TEST_F(USBFace, aTunnelledAgentTapLandsOnThePhone) {
  auto& phone = world->plugIn();
  auto forwarder = forwardAgent(phone);
  WDAClient agent("http://127.0.0.1:" + std::to_string(forwarder->port()));

  std::optional<WDAResult<std::string>> session;
  agent.createSession(loop, [&](WDAResult<std::string> result) { session = std::move(result); });
  ASSERT_TRUE(runUntil(loop, [&] { return session.has_value(); }));
  ASSERT_TRUE(session->ok());

  std::optional<WDAResult<CGSize>> size;
  agent.windowSize(loop, [&](WDAResult<CGSize> result) { size = std::move(result); });
  ASSERT_TRUE(runUntil(loop, [&] { return size.has_value(); }));
  EXPECT_EQ(size->value(), (CGSize{393, 852}));

  const auto icon = VirtualPhone::Layout::of(phone.model().pictureSize()).icon(2);
  std::optional<WDAResult<WDAClient::Done>> tapped;
  agent.tap({icon.minX() + 5, icon.minY() + 5}, loop, [&](WDAResult<WDAClient::Done> result) { tapped = std::move(result); });
  ASSERT_TRUE(runUntil(loop, [&] { return tapped.has_value(); }));
  EXPECT_TRUE(tapped->ok());
  const auto events = phone.model().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (PhoneEvent{PhoneEvent::Kind::tap, {icon.minX() + 5, icon.minY() + 5}, {}, "Photos"}));
  EXPECT_EQ(phone.model().screenName(), "Photos");

  std::optional<WDAResult<std::vector<std::uint8_t>>> picture;
  agent.screenshot(loop, [&](WDAResult<std::vector<std::uint8_t>> result) { picture = std::move(result); });
  ASSERT_TRUE(runUntil(loop, [&] { return picture.has_value(); }));
  ASSERT_TRUE(picture->ok());
  const std::vector<std::uint8_t> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GT(picture->value().size(), pngSignature.size());
  EXPECT_TRUE(std::equal(pngSignature.begin(), pngSignature.end(), picture->value().begin()));

  std::optional<WDAResult<WDAClient::Done>> typed;
  agent.keys("é1", loop, [&](WDAResult<WDAClient::Done> result) { typed = std::move(result); });
  ASSERT_TRUE(runUntil(loop, [&] { return typed.has_value(); }));
  EXPECT_EQ(phone.model().fieldText(), "é1");
  forwarder->stop();
}

TEST_F(USBFace, anUnknownSessionAndAnUnknownPathAnswerAsTheAgentDoes) {
  auto& phone = world->plugIn();
  httplib::Client http("127.0.0.1", *phone.agent().port());
  const auto tap = http.Post("/session/stale/wda/tap", R"({"x":1,"y":2})", "application/json");
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->status, 404);
  EXPECT_NE(tap->body.find("invalid session id"), std::string::npos);
  const auto unknown = http.Get("/nothing/here");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_TRUE(phone.model().events().empty());
}

TEST_F(USBFace, unplugRemovesThePhoneEverywhereAndSaysDetached) {
  auto& phone = world->plugIn();
  Listener listener(world->usbmuxSocketPath());
  const auto result = listener.next();
  EXPECT_EQ(text(result, "MessageType"), "Result");
  EXPECT_EQ(number(result, "Number"), 0);
  const auto attached = listener.next();
  EXPECT_EQ(text(attached, "MessageType"), "Attached");
  EXPECT_EQ(number(attached, "DeviceID"), phone.deviceID());

  world->unplug(phone);
  const auto detached = listener.next();
  EXPECT_EQ(text(detached, "MessageType"), "Detached");
  EXPECT_EQ(number(detached, "DeviceID"), phone.deviceID());
  EXPECT_TRUE(client.listDevices().value().empty());
  EXPECT_TRUE(world->capturePlatform().externalDevices().empty());
  EXPECT_EQ(client.connect(phone.deviceID(), SimulatedWorld::agentPort).error(), UsbmuxError::result(2));

  world->plugIn(phone);
  const auto again = listener.next();
  EXPECT_EQ(text(again, "MessageType"), "Attached");
  EXPECT_EQ(client.listDevices().value().size(), 1u);
  EXPECT_EQ(world->capturePlatform().externalDevices().size(), 1u);
}

TEST_F(USBFace, anAbsentAgentIsRefusedAndAStartableOneComesUpThroughTheBuildTool) {
  SimulatedPhoneOptions absent;
  absent.agent = AgentMode::absent;
  auto& first = world->plugIn(absent);
  EXPECT_EQ(client.connect(first.deviceID(), SimulatedWorld::agentPort).error(), UsbmuxError::result(3));

  SimulatedPhoneOptions startable;
  startable.agent = AgentMode::startable;
  startable.buildTool.agentDelay = 2;
  auto& phone = world->plugIn(startable);
  EXPECT_EQ(client.connect(phone.deviceID(), SimulatedWorld::agentPort).error(), UsbmuxError::result(3));

  const auto project = std::filesystem::temp_directory_path() / ("vantel-sim-test-" + std::to_string(::getpid())) /
                       "WebDriverAgent.xcodeproj";
  std::filesystem::create_directories(project);
  auto runner = WDARunner::create(world->buildToolPath());
  std::atomic<int> exitStatus{-1};
  ASSERT_FALSE(runner->launch(std::nullopt, WDALaunchValues{phone.serialNumber(), "ABCDE12345", project.string()},
                              [&](std::int32_t status, std::string) { exitStatus = status; }));
  ASSERT_TRUE(eventually([&] { return runner->lastLines().size() == 2; }));
  EXPECT_EQ(runner->lastLines(), startable.buildTool.lines);
  EXPECT_TRUE(runner->announcedReady());

  // The agent comes up after the scripted delay, on the world's clock. The tool printed its
  // lines after the world had answered it, so the start is already scheduled.
  loop.advance(1.9);
  EXPECT_FALSE(phone.agent().port());
  loop.advance(0.2);
  ASSERT_TRUE(phone.agent().port());
  auto stream = client.connect(phone.deviceID(), SimulatedWorld::agentPort);
  ASSERT_TRUE(stream.ok());
  ::close(stream.value());

  runner->stop();
  EXPECT_TRUE(eventually([&] { return exitStatus != -1; }));
  std::filesystem::remove_all(project.parent_path());
}

TEST_F(USBFace, aBuildToolScriptedToFailPrintsItsLinesAndExitsWithItsStatus) {
  SimulatedPhoneOptions options;
  options.agent = AgentMode::absent;
  options.buildTool = {{"Testing failed:", "Developer Mode disabled"}, 65, 0};
  auto& phone = world->plugIn(options);
  const auto project = std::filesystem::temp_directory_path() / ("vantel-sim-fail-" + std::to_string(::getpid())) /
                       "WebDriverAgent.xcodeproj";
  std::filesystem::create_directories(project);
  auto runner = WDARunner::create(world->buildToolPath());
  std::atomic<int> exitStatus{-1};
  std::string tail;
  std::mutex mutex;
  ASSERT_FALSE(runner->launch(std::nullopt, WDALaunchValues{phone.serialNumber(), "ABCDE12345", project.string()},
                              [&](std::int32_t status, std::string lines) {
    std::lock_guard lock(mutex);
    tail = std::move(lines);
    exitStatus = status;
  }));
  ASSERT_TRUE(eventually([&] { return exitStatus != -1; }));
  EXPECT_EQ(exitStatus, 65);
  std::lock_guard lock(mutex);
  EXPECT_EQ(tail, "Testing failed:\nDeveloper Mode disabled");
  std::filesystem::remove_all(project.parent_path());
}

}  // namespace
}  // namespace vantel
