#include "capture/usb/usb_transport.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/runtime/log.hpp"

namespace vantel {

namespace {

const char* modeName(bool on) { return on ? "its audio/video configuration" : "its usual configurations"; }

// What the IN form's answer says, when it is not an acceptance.
std::string refusal(const std::vector<std::uint8_t>& answer) {
  if (answer.empty()) return "no answer byte";
  char text[16];
  std::snprintf(text, sizeof text, "answer 0x%02X", answer.front());
  return text;
}

bool goneFromTheBus(UsbError::Kind kind) {
  return kind == UsbError::Kind::notFound || kind == UsbError::Kind::disconnected;
}

// How often the listing is looked at while a phone re-enumerates.
constexpr auto listingEvery = std::chrono::milliseconds(50);

}  // namespace

void UsbTransport::switchRequested(const std::string&, bool) {}

std::optional<UsbError> UsbTransport::switchMode(const std::string& serial, bool on) {
  std::string inOutcome;
  const auto in = control(serial, UsbAV::setModeIn(on));
  if (const auto* answer = std::get_if<std::vector<std::uint8_t>>(&in)) {
    if (answer->size() == 1 && answer->front() == UsbAV::modeAccepted) {
      Log::capture().info("USB: {} accepted the request for {} (IN form); it re-enumerates", serial, modeName(on));
      switchRequested(serial, on);
      return std::nullopt;
    }
    inOutcome = refusal(*answer);
  } else {
    const auto& error = std::get<UsbError>(in);
    if (error.kind == UsbError::Kind::disconnected) {
      // It left the bus before its answer came back, which a phone that switches may do:
      // what it comes back with tells.
      Log::capture().info("USB: {} left the bus as it answered the IN form of the mode request", serial);
      switchRequested(serial, on);
      return std::nullopt;
    }
    // Nothing more to ask a phone that is not there, or that may not be opened.
    if (error.kind == UsbError::Kind::notFound || error.kind == UsbError::Kind::access) return error;
    inOutcome = error.detail;
  }
  Log::capture().notice("USB: {} did not take the IN form of the mode request ({}); sending the OUT form", serial,
                        inOutcome);
  const auto out = control(serial, UsbAV::setModeOut(on));
  if (std::holds_alternative<std::vector<std::uint8_t>>(out)) {
    Log::capture().info("USB: {} took the request for {} (OUT form)", serial, modeName(on));
    switchRequested(serial, on);
    return std::nullopt;
  }
  const auto& error = std::get<UsbError>(out);
  if (error.kind == UsbError::Kind::disconnected) {
    Log::capture().info("USB: {} left the bus as it answered the OUT form of the mode request", serial);
    switchRequested(serial, on);
    return std::nullopt;
  }
  return UsbError{error.kind, "the phone refused the mode request (IN form: " + inOutcome + "; OUT form: " +
                                  error.detail + ")"};
}

bool UsbTransport::switchBack(const std::string& serial, std::chrono::milliseconds waitEach, int attempts) {
  enum class Seen { usual, streamMode, absent };
  const auto look = [&] {
    const auto listed = phones();
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const UsbPhone& p) { return p.serial == serial; });
    if (found == listed.end()) return Seen::absent;
    return UsbAV::hasStreamInterface(*found) ? Seen::streamMode : Seen::usual;
  };
  const auto waitForUsual = [&] {
    const auto deadline = std::chrono::steady_clock::now() + waitEach;
    for (;;) {
      if (look() == Seen::usual) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          listingEvery, deadline - std::chrono::steady_clock::now()));
    }
  };
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const Seen now = look();
    if (now == Seen::usual) {
      Log::capture().info("USB: {} is back in its usual configurations", serial);
      return true;
    }
    if (now == Seen::absent && attempt > 1) {
      // Between two looks it left and has not come back yet: give it its time.
      if (waitForUsual()) {
        Log::capture().info("USB: {} is back in its usual configurations", serial);
        return true;
      }
    }
    if (auto error = switchMode(serial, false)) {
      if (goneFromTheBus(error->kind) && attempt == 1) {
        Log::capture().info("USB: {} left the bus before it was switched back; it comes back in its usual "
                            "configurations when plugged",
                            serial);
        return true;
      }
      Log::capture().notice("USB: cannot ask {} to go back to its usual configurations (request {} of {}): {}",
                            serial, attempt, attempts, error->detail);
      continue;
    }
    if (waitForUsual()) {
      Log::capture().info("USB: {} is back in its usual configurations", serial);
      return true;
    }
    Log::capture().notice("USB: {} still shows its audio/video configuration after request {} of {}", serial,
                          attempt, attempts);
  }
  Log::capture().error("USB: {} did not go back to its usual configurations after {} requests; unplugging it "
                       "restores them",
                       serial, attempts);
  return false;
}

namespace UsbAV {

bool isApplePhone(std::uint16_t vendorID, std::uint16_t productID) {
  if (vendorID != appleVendorID) return false;
  return (productID >= 0x12A0 && productID <= 0x12AF) || (productID >= 0x1290 && productID <= 0x129F);
}

std::optional<StreamInterface> findStreamInterface(const std::vector<UsbConfiguration>& configurations) {
  for (const auto& configuration : configurations) {
    for (const auto& interface : configuration.interfaces) {
      if (interface.interfaceClass == streamClass && interface.interfaceSubClass == streamSubClass &&
          interface.interfaceProtocol == streamProtocol && interface.bulkIn != 0 && interface.bulkOut != 0) {
        return StreamInterface{configuration.value, interface};
      }
    }
  }
  return std::nullopt;
}

}  // namespace UsbAV

}  // namespace vantel
