#pragma once
// The USB transport over libusb-1.0. One libusb context with one event thread
// ("usb.events") that completes the bulk transfers and reports hot-plug; streams keep the
// context they were opened on alive, so a context made anew (after a mode switch whose new
// configuration it did not see) never pulls the ground from under an open stream.
//
// Access to the phones' device nodes is what the udev rule grants (uaccess); without it,
// phones are listed without a serial and opening them says so.

#include <libusb.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "capture/usb/usb_transport.hpp"

namespace vantel {

namespace LibusbDescriptors {

// One configuration as the transport describes it: every interface and alternate setting,
// with their first bulk IN and bulk OUT endpoints.
UsbConfiguration configuration(const libusb_config_descriptor& descriptor);
UsbError error(int code, const char* during);
// A control transfer's result: the bytes of its data stage (`code` of them, read into
// `buffer`) or the error; a stall (pipe error) is the phone refusing the request.
UsbTransport::ControlResult controlResult(int code, std::span<const std::uint8_t> buffer);

}  // namespace LibusbDescriptors

class LibusbTransport final : public UsbTransport {
 public:
  static std::variant<std::shared_ptr<LibusbTransport>, UsbError> create();
  ~LibusbTransport() override;
  LibusbTransport(const LibusbTransport&) = delete;
  LibusbTransport& operator=(const LibusbTransport&) = delete;

  std::vector<UsbPhone> phones() override;
  Subscription observeHotplug(Executor& executor, std::function<void()> handler) override;
  ControlResult control(const std::string& serial, const UsbAV::ControlRequest& request) override;
  OpenResult openAV(const std::string& serial, UsbOpenOptions options = {}) override;

 protected:
  void switchRequested(const std::string& serial, bool on) override;

 private:
  struct State;
  LibusbTransport() = default;
  std::shared_ptr<State> state_;
};

}  // namespace vantel
