#pragma once
// Takes the X server's keyboard for one window, so that the keys the window manager and the
// desktop bind for themselves (Super, Alt+Tab, …) come to it like any other key. Qt still
// delivers them: the grab reports keys on the window as they would come with focus. Another
// client holding the keyboard makes a grab fail; that is said in the log once until a grab
// succeeds again, and is not an error of ours.

#include <cstdint>

struct xcb_connection_t;

namespace vantel {

class X11KeyboardGrab {
 public:
  X11KeyboardGrab(xcb_connection_t* connection, std::uint32_t window) : connection_(connection), window_(window) {}
  ~X11KeyboardGrab() { release(); }
  X11KeyboardGrab(const X11KeyboardGrab&) = delete;
  X11KeyboardGrab& operator=(const X11KeyboardGrab&) = delete;

  // True once the keyboard is the window's (at once when it already was).
  bool grab();
  void release();
  bool held() const { return held_; }

 private:
  xcb_connection_t* connection_;
  std::uint32_t window_;
  bool held_ = false;
  bool saidRefused_ = false;
};

}  // namespace vantel
