#include <gtest/gtest.h>

#include "capture/usb/libusb_transport.hpp"

namespace vantel {
namespace {

libusb_endpoint_descriptor endpoint(std::uint8_t address, std::uint8_t type) {
  libusb_endpoint_descriptor e{};
  e.bEndpointAddress = address;
  e.bmAttributes = type;
  return e;
}

libusb_interface_descriptor setting(std::uint8_t number, std::uint8_t alternate, std::uint8_t cls, std::uint8_t sub,
                                    std::uint8_t protocol, const std::vector<libusb_endpoint_descriptor>& endpoints) {
  libusb_interface_descriptor d{};
  d.bInterfaceNumber = number;
  d.bAlternateSetting = alternate;
  d.bInterfaceClass = cls;
  d.bInterfaceSubClass = sub;
  d.bInterfaceProtocol = protocol;
  d.bNumEndpoints = static_cast<std::uint8_t>(endpoints.size());
  d.endpoint = endpoints.data();
  return d;
}

// A configuration like the phone's audio/video one, as libusb hands it over: the usbmux
// interface, then the stream interface whose first endpoint is an interrupt one, and a
// second alternate setting.
TEST(LibusbDescriptorsTest, DescribesEveryInterfaceWithItsFirstBulkEndpointsEachWay) {
  const std::vector<libusb_endpoint_descriptor> muxEndpoints = {endpoint(0x85, LIBUSB_TRANSFER_TYPE_BULK),
                                                                endpoint(0x04, LIBUSB_TRANSFER_TYPE_BULK)};
  const std::vector<libusb_endpoint_descriptor> streamEndpoints = {
      endpoint(0x83, LIBUSB_TRANSFER_TYPE_INTERRUPT), endpoint(0x86, LIBUSB_TRANSFER_TYPE_BULK),
      endpoint(0x05, LIBUSB_TRANSFER_TYPE_BULK), endpoint(0x87, LIBUSB_TRANSFER_TYPE_BULK)};
  const std::vector<libusb_endpoint_descriptor> none;
  const libusb_interface_descriptor mux[] = {setting(0, 0, 0xFF, 0xFE, 0x02, muxEndpoints)};
  const libusb_interface_descriptor stream[] = {setting(1, 0, 0xFF, 0x2A, 0xFF, streamEndpoints),
                                                setting(1, 1, 0xFF, 0x2A, 0xFF, none)};
  const libusb_interface interfaces[] = {{mux, 1}, {stream, 2}};
  libusb_config_descriptor config{};
  config.bConfigurationValue = 5;
  config.bNumInterfaces = 2;
  config.interface = interfaces;

  const UsbConfiguration described = LibusbDescriptors::configuration(config);
  EXPECT_EQ(described, (UsbConfiguration{5,
                                         {{0, 0, 0xFF, 0xFE, 0x02, 0x85, 0x04},
                                          {1, 0, 0xFF, 0x2A, 0xFF, 0x86, 0x05},
                                          {1, 1, 0xFF, 0x2A, 0xFF, 0, 0}}}));
  EXPECT_EQ(UsbAV::findStreamInterface({described}),
            (UsbAV::StreamInterface{5, {1, 0, 0xFF, 0x2A, 0xFF, 0x86, 0x05}}));
}

// A control transfer's result as the switch reads it: the answer bytes, or an error. A pipe
// error is the phone stalling the request, never a success.
TEST(LibusbDescriptorsTest, AControlTransfersResultIsItsAnswerBytesOrItsError) {
  using Bytes = std::vector<std::uint8_t>;
  const std::uint8_t buffer[] = {0x00, 0x7F};
  const struct {
    int code;
    std::size_t bufferSize;
    std::variant<Bytes, UsbError::Kind> result;
  } cases[] = {
      {1, 1, Bytes{0x00}},
      {0, 0, Bytes{}},
      {2, 2, Bytes{0x00, 0x7F}},
      {4, 2, Bytes{0x00, 0x7F}},  // never past the buffer
      {LIBUSB_ERROR_PIPE, 1, UsbError::Kind::stall},
      {LIBUSB_ERROR_NO_DEVICE, 1, UsbError::Kind::disconnected},
      {LIBUSB_ERROR_TIMEOUT, 1, UsbError::Kind::timeout},
      {LIBUSB_ERROR_ACCESS, 1, UsbError::Kind::access},
      {LIBUSB_ERROR_IO, 1, UsbError::Kind::io},
  };
  for (const auto& c : cases) {
    const auto got = LibusbDescriptors::controlResult(c.code, std::span(buffer, c.bufferSize));
    if (const auto* bytes = std::get_if<Bytes>(&c.result)) {
      EXPECT_EQ(std::get<Bytes>(got), *bytes) << c.code;
    } else {
      EXPECT_EQ(std::get<UsbError>(got).kind, std::get<UsbError::Kind>(c.result)) << c.code;
    }
  }
  EXPECT_EQ(std::get<UsbError>(LibusbDescriptors::controlResult(LIBUSB_ERROR_PIPE, {})).detail,
            "control request: LIBUSB_ERROR_PIPE");
  EXPECT_EQ(LibusbDescriptors::error(LIBUSB_ERROR_BUSY, "claim interface"),
            (UsbError{UsbError::Kind::busy, "claim interface: LIBUSB_ERROR_BUSY"}));
}

// On a machine without USB (this one), the transport either says why it cannot start or
// lists nothing and refuses every phone by name; it never hangs on the way out.
TEST(LibusbTransportTest, WithoutPhonesListsNothingAndFindsNoOne) {
  auto made = LibusbTransport::create();
  if (auto* error = std::get_if<UsbError>(&made)) {
    EXPECT_FALSE(error->detail.empty());
    GTEST_SKIP() << "libusb cannot start here: " << error->detail;
  }
  auto transport = std::get<std::shared_ptr<LibusbTransport>>(made);
  EXPECT_TRUE(transport->phones().empty());
  EXPECT_EQ(transport->switchMode("00008030001a2b3c4d5e6f70", true)->kind, UsbError::Kind::notFound);
  EXPECT_EQ(std::get<UsbError>(transport->openAV("00008030001a2b3c4d5e6f70")).kind, UsbError::Kind::notFound);
  EXPECT_EQ(std::get<UsbError>(transport->openAV("")).kind, UsbError::Kind::notFound);
}

}  // namespace
}  // namespace vantel
