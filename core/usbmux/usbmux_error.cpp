#include "core/usbmux/usbmux_error.hpp"

#include <cerrno>
#include <cstring>

namespace vantel {

namespace {

std::string errnoText(std::int64_t number) {
  return std::to_string(number) + " (" + std::strerror(static_cast<int>(number)) + ")";
}

}  // namespace

std::string UsbmuxError::description() const {
  switch (kind_) {
    case Kind::socket: return "socket error " + errnoText(number_);
    case Kind::connect: return "cannot connect to usbmuxd: " + errnoText(number_);
    case Kind::protocolError: return "usbmux protocol error: " + text_;
    case Kind::result: return "usbmuxd refused with result " + std::to_string(number_);
    case Kind::io: return "the stream ended early";
    case Kind::deviceNotFound: return "device not found";
    case Kind::propertyList: return "property list error: " + text_;
  }
  return "unknown usbmux error";
}

bool UsbmuxError::daemonAbsent() const {
  return kind_ == Kind::connect && (number_ == ENOENT || number_ == ECONNREFUSED);
}

}  // namespace vantel
