#include "ui/x11_keyboard_grab.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

#include "core/runtime/log.hpp"

namespace vantel {

namespace {

const char* refusal(std::uint8_t status) {
  switch (status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED: return "another client holds it";
    case XCB_GRAB_STATUS_FROZEN: return "another client froze it";
    case XCB_GRAB_STATUS_NOT_VIEWABLE: return "the window is not shown";
    case XCB_GRAB_STATUS_INVALID_TIME: return "the request came too late";
    default: return "the server refused";
  }
}

}  // namespace

bool X11KeyboardGrab::grab() {
  if (held_) return true;
  if (connection_ == nullptr || window_ == 0) return false;
  // Owner events: keys on the application's other windows go to them as usual; asynchronous
  // modes so that neither the keyboard nor the pointer freezes.
  const auto cookie = xcb_grab_keyboard(connection_, 1, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* error = nullptr;
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection_, cookie, &error);
  const std::uint8_t status = reply != nullptr ? reply->status : 0xFF;
  std::free(reply);
  std::free(error);
  if (status != XCB_GRAB_STATUS_SUCCESS) {
    if (!std::exchange(saidRefused_, true)) {
      Log::app().notice("The desktop's shortcuts stay the desktop's: no keyboard grab, {}", refusal(status));
    } else {
      Log::app().debug("Keyboard grab refused again: {}", refusal(status));
    }
    return false;
  }
  held_ = true;
  saidRefused_ = false;
  Log::app().info("Keyboard grabbed: the desktop's shortcuts go to the phone");
  return true;
}

void X11KeyboardGrab::release() {
  if (!held_) return;
  held_ = false;
  xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
  xcb_flush(connection_);
  Log::app().info("Keyboard released to the desktop");
}

}  // namespace vantel
