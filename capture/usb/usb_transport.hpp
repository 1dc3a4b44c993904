#pragma once
// What the phone's USB screen stream needs from the USB stack, and nothing more: the Apple
// phones on the bus with their serial and configurations, hot-plug, the vendor request that
// switches a phone into (or out of) its audio/video configuration, and that configuration's
// stream interface opened for reading and writing. Implementations: LibusbTransport
// (libusb-1.0) and MemoryUsbTransport (in memory, with a phone end for the virtual iPhone).
// All calls may be made from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "capture/usb/apple_usb.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/observable.hpp"

namespace vantel {

struct UsbInterface {
  std::uint8_t number = 0;
  std::uint8_t alternate = 0;
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubClass = 0;
  std::uint8_t interfaceProtocol = 0;
  std::uint8_t bulkIn = 0;   // endpoint address (0x8n), 0 when the interface has none
  std::uint8_t bulkOut = 0;  // endpoint address (0x0n), 0 when the interface has none

  bool operator==(const UsbInterface&) const = default;
};

struct UsbConfiguration {
  std::uint8_t value = 0;  // bConfigurationValue, what "set configuration" takes
  std::vector<UsbInterface> interfaces;

  bool operator==(const UsbConfiguration&) const = default;
};

// An Apple phone on the bus.
struct UsbPhone {
  std::string serial;  // the USB serial number, which is the phone's usbmux UDID
  std::uint16_t productID = 0;
  std::string name;  // the product string ("iPhone", "iPad"); empty when unreadable
  std::string location;                // "bus-port.port…", tells two phones apart in logs
  std::uint8_t activeConfiguration = 0;  // 0 when unknown or unconfigured
  std::vector<UsbConfiguration> configurations;

  bool operator==(const UsbPhone&) const = default;
};

struct UsbError {
  enum class Kind {
    notFound,      // no such phone (now), or no stream interface on it
    access,        // the device node may not be opened (udev rule missing)
    busy,          // another program holds the interface
    disconnected,  // the phone left the bus
    stall,         // the endpoint halted and clearing it did not help
    timeout,
    io,  // anything else the stack reports
  };
  Kind kind = Kind::io;
  std::string detail;  // the stack's own words, for logs

  bool operator==(const UsbError&) const = default;
};

// Receives what the phone sends on the stream's IN endpoint.
class UsbStreamReader {
 public:
  virtual ~UsbStreamReader() = default;
  // One completed transfer; zero-length ones are passed on too. Bytes are valid during the
  // call only. Messages span and share transfers: the reader reassembles them.
  virtual void received(std::span<const std::uint8_t> bytes) = 0;
  // Once, when reading stops for a reason other than close(); nothing follows it.
  virtual void ended(const UsbError& why) = 0;
};

// The audio/video stream interface of one phone, claimed.
class UsbAVStream {
 public:
  virtual ~UsbAVStream() = default;
  // Starts reading, with several transfers in flight. Calls come on the transport's own
  // thread, one at a time; the reader hands its work elsewhere and calls neither write()
  // nor close() from them.
  virtual void start(std::shared_ptr<UsbStreamReader> reader) = 0;
  // Writes one or more whole messages to the OUT endpoint; blocks until they are taken.
  virtual std::optional<UsbError> write(std::span<const std::uint8_t> bytes) = 0;
  // Stops reading and releases the interface. When it returns, no reader call runs or will
  // run. Idempotent; the destructor closes too.
  virtual void close() = 0;
};

struct UsbOpenOptions {
  int transfersInFlight = 4;
  std::size_t transferSize = 512 * 1024;  // a key frame usually fits in one transfer
};

class UsbTransport {
 public:
  using OpenResult = std::variant<std::shared_ptr<UsbAVStream>, UsbError>;
  // The bytes of a control request's data stage (none for an OUT request without data), or
  // why it failed: a request the phone does not take is a `stall`.
  using ControlResult = std::variant<std::vector<std::uint8_t>, UsbError>;

  virtual ~UsbTransport() = default;

  // The Apple phones present now (vendor 0x05AC, products 0x12A0 to 0x12AF and 0x1290 to
  // 0x129F), in bus order.
  virtual std::vector<UsbPhone> phones() = 0;
  // One call, on `executor`, after each arrival or departure, until the subscription ends.
  [[nodiscard]] virtual Subscription observeHotplug(Executor& executor, std::function<void()> handler) = 0;
  // One vendor request to the phone's device (UsbAV::setModeIn and the others).
  virtual ControlResult control(const std::string& serial, const UsbAV::ControlRequest& request) = 0;
  // Sets the configuration that holds the stream interface (detaching kernel drivers from the
  // current one), claims the interface and clears its endpoints' halts.
  virtual OpenResult openAV(const std::string& serial, UsbOpenOptions options = {}) = 0;

  // Asks the phone to come back with its audio/video configuration (`on`) or without it: the
  // IN form of the mode request first, as usbmuxd sends it, and the older OUT form when the
  // phone stalls or refuses that. No error means a request was taken, not that the phone
  // switched: it leaves the bus and returns, which this does not wait for, and only the
  // configurations it comes back with tell. The log says which form went through.
  std::optional<UsbError> switchMode(const std::string& serial, bool on);
  // Asks the phone to go back to its usual configurations and checks that it did: up to
  // `attempts` requests, each followed by up to `waitEach` for the phone to be listed again
  // without the audio/video configuration. True once it was seen so, or when it is not on the
  // bus any more (unplugged, it comes back in its usual configurations); the log says which.
  bool switchBack(const std::string& serial, std::chrono::milliseconds waitEach, int attempts);

 protected:
  // After a mode request was taken.
  virtual void switchRequested(const std::string& serial, bool on);
};

// Facts about Apple phones' USB descriptors, shared by every transport.
namespace UsbAV {

inline constexpr std::uint16_t appleVendorID = 0x05AC;
// The stream interface: vendor class, subclass 0x2A, vendor protocol.
inline constexpr std::uint8_t streamClass = 0xFF;
inline constexpr std::uint8_t streamSubClass = 0x2A;
inline constexpr std::uint8_t streamProtocol = 0xFF;

bool isApplePhone(std::uint16_t vendorID, std::uint16_t productID);

struct StreamInterface {
  std::uint8_t configuration = 0;
  UsbInterface interface;

  bool operator==(const StreamInterface&) const = default;
};
// The interface with the stream's class triple and both bulk endpoints, looked for in every
// configuration: its number differs between phones, so it is never assumed.
std::optional<StreamInterface> findStreamInterface(const std::vector<UsbConfiguration>& configurations);

// Whether the phone came back with its audio/video configuration (it may not be set yet).
inline bool hasStreamInterface(const UsbPhone& phone) { return findStreamInterface(phone.configurations).has_value(); }

}  // namespace UsbAV

}  // namespace vantel
