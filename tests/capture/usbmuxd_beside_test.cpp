// Debian's usbmuxd beside Vantel on the same emulated phone: the daemon runs under the same
// umockdev preload, in a mount namespace of its own so that its socket and lock file never
// meet the machine's.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "capture/usb/libusb_transport.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/umockdev_phone/stream_log.hpp"
#include "tests/fixtures/umockdev_phone/umockdev_phone.hpp"

extern char** environ;

namespace vantel {
namespace {

const std::string serial = "00008110000c1d2e3f405162";
constexpr const char* usbmuxdPath = "/usr/sbin/usbmuxd";

class UsbmuxdBesideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = UmockdevPhone::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    if (access(usbmuxdPath, X_OK) != 0) GTEST_SKIP() << "usbmuxd is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "usbmuxd needs root (a mount namespace of its own)";
    phone = std::make_unique<UmockdevPhone>();
    auto made = LibusbTransport::create();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<LibusbTransport>>(made));
    transport = std::get<std::shared_ptr<LibusbTransport>>(made);
    log = "/tmp/vantel-usbmuxd-" + std::to_string(getpid()) + ".log";
  }

  void TearDown() override {
    stopUsbmuxd();
    if (stream) stream->close();
    stream.reset();
    transport.reset();
    phone.reset();
    if (!log.empty()) unlink(log.c_str());
  }

  // usbmuxd in the foreground, as Debian's unit runs it but as root, with /run its own.
  void startUsbmuxd() {
    const std::string command =
        "mount -t tmpfs tmpfs /run && exec " + std::string(usbmuxdPath) + " -f -v >" + log + " 2>&1";
    const char* argv[] = {"unshare", "--mount", "--propagation", "private", "sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&daemon, "unshare", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  }

  // The phone leaves first: while the daemon holds it, the emulated node (a plain file, always
  // ready) keeps the daemon's ppoll from ever returning for a signal. Killed only if it does
  // not end by itself.
  void stopUsbmuxd() {
    if (daemon <= 0) return;
    phone->unplug();
    EXPECT_TRUE(eventually([&] { return phone->stats().openHandles <= (stream ? 1 : 0); }));
    kill(daemon, SIGTERM);
    int status = 0;
    const bool ended = eventually([&] { return waitpid(daemon, &status, WNOHANG) == daemon; });
    if (!ended) {
      kill(daemon, SIGKILL);
      waitpid(daemon, &status, 0);
    }
    EXPECT_TRUE(ended) << daemonSaid();
    daemon = 0;
  }

  std::string daemonSaid() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void switchOn() {
    ASSERT_EQ(transport->switchMode(serial, true), std::nullopt);
    ASSERT_TRUE(eventually([&] {
      auto phones = transport->phones();
      return phones.size() == 1 && UsbAV::hasStreamInterface(phones[0]);
    }));
  }

  std::unique_ptr<UmockdevPhone> phone;
  std::shared_ptr<LibusbTransport> transport;
  std::shared_ptr<UsbAVStream> stream;
  std::shared_ptr<StreamLog> reader = std::make_shared<StreamLog>();
  pid_t daemon = 0;
  std::string log;
};

// usbmuxd 1.1.1 wants configuration 4 of every phone (the highest of the usual four). A phone
// whose stream interface Vantel already holds cannot change configuration: the daemon is
// refused, leaves the phone alone, and the stream goes on.
TEST_F(UsbmuxdBesideTest, ADaemonArrivingAfterTheClaimCannotMoveThePhone) {
  ASSERT_NO_FATAL_FAILURE(switchOn());
  auto opened = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened));
  stream = std::get<std::shared_ptr<UsbAVStream>>(opened);
  stream->start(reader);
  ASSERT_TRUE(eventually([&] { return phone->end()->isOpen(); }));

  ASSERT_NO_FATAL_FAILURE(startUsbmuxd());
  ASSERT_TRUE(eventually([&] { return daemonSaid().find("Could not set configuration 4") != std::string::npos; }))
      << daemonSaid();
  EXPECT_NE(daemonSaid().find("from 5 to 4"), std::string::npos) << daemonSaid();  // what it tried
  EXPECT_EQ(phone->stats().refusedConfigurations, 1);

  const auto stats = phone->stats();
  EXPECT_EQ(stats.activeConfiguration, 5);
  EXPECT_TRUE(stats.streamClaimed);
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  phone->end()->send(bytes);
  EXPECT_TRUE(eventually([&] { return reader->bytes() == bytes; }));
  EXPECT_TRUE(reader->endings().empty());
}

// The other order: the daemon sees the switched phone first, moves it to configuration 4 and
// claims usbmux there; the audio/video configuration can no longer be set.
TEST_F(UsbmuxdBesideTest, ADaemonThatSeesTheSwitchedPhoneFirstMovesItToConfiguration4) {
  // Held in configuration 4 in the usual mode, then again once switched: usbmux claimed, its
  // version request sent and its three reads waiting (the daemon is done with the phone, so
  // that the phone leaving later never cuts its setup short).
  auto heldInConfiguration4 = [&](std::uint8_t configurations) {
    const auto stats = phone->stats();
    return stats.configurationCount == configurations && stats.activeConfiguration == 4 &&
           stats.claimedInterfaces == 1 && stats.heldTransfers == 4;
  };
  ASSERT_NO_FATAL_FAILURE(startUsbmuxd());
  ASSERT_TRUE(eventually([&] { return heldInConfiguration4(4); })) << daemonSaid();
  ASSERT_NO_FATAL_FAILURE(switchOn());
  ASSERT_TRUE(eventually([&] { return heldInConfiguration4(5); })) << daemonSaid();

  auto refused = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<UsbError>(refused));
  EXPECT_EQ(std::get<UsbError>(refused).kind, UsbError::Kind::busy);
  EXPECT_FALSE(phone->stats().streamClaimed);
}

// What a usbmuxd told to keep phones in their audio/video mode does: it sets that
// configuration itself and holds its usbmux interface. Vantel then only claims the stream
// interface beside it, without changing the configuration under the daemon.
TEST_F(UsbmuxdBesideTest, AHolderOfUsbmuxInTheAudioVideoConfigurationLeavesTheStreamFree) {
  ASSERT_NO_FATAL_FAILURE(switchOn());
  libusb_context* context = nullptr;
  ASSERT_EQ(libusb_init(&context), 0);
  libusb_device_handle* daemonHandle = libusb_open_device_with_vid_pid(context, 0x05AC, 0x12A8);
  ASSERT_NE(daemonHandle, nullptr);
  EXPECT_EQ(libusb_set_configuration(daemonHandle, 5), 0);
  EXPECT_EQ(libusb_claim_interface(daemonHandle, 0), 0);

  auto opened = transport->openAV(serial);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UsbAVStream>>(opened)) << std::get<UsbError>(opened).detail;
  stream = std::get<std::shared_ptr<UsbAVStream>>(opened);
  stream->start(reader);
  ASSERT_TRUE(eventually([&] { return phone->end()->isOpen(); }));
  const std::vector<std::uint8_t> bytes = {9, 8, 7};
  phone->end()->send(bytes);
  EXPECT_TRUE(eventually([&] { return reader->bytes() == bytes; }));
  EXPECT_EQ(phone->stats().refusedConfigurations, 0);

  stream->close();
  stream.reset();
  libusb_release_interface(daemonHandle, 0);
  libusb_close(daemonHandle);
  libusb_exit(context);
}

}  // namespace
}  // namespace vantel
