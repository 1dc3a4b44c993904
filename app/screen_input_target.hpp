#pragma once
// What the screen view drives: the routing operations of the device session, the HID driver
// calls it makes itself for keys, and the few session values its handlers read. The session
// side implements it; tests use a recording fake. Main thread only.

#include <cstdint>
#include <string>

#include "app/control_mode.hpp"
#include "core/geometry/geometry.hpp"
#include "core/input/gesture.hpp"

namespace vantel {

class ScreenInputTarget {
 public:
  virtual ~ScreenInputTarget() = default;

  virtual ControlMode mode() const = 0;
  virtual bool controlReady() const = 0;
  virtual bool hasDemoImage() const = 0;
  virtual bool isoKeyboard() const = 0;
  // Pixels of the video, and device points of the screen (0 x 0 until the agent reports it).
  virtual CGSize videoSize() const = 0;
  virtual CGSize deviceSize() const = 0;

  // Bluetooth channel, normalized video points.
  virtual void pointerDown(CGPoint point) = 0;
  virtual void pointerDragged(CGPoint point) = 0;
  virtual void pointerUp(CGPoint point) = 0;
  virtual void pointerHover(CGPoint point) = 0;
  virtual void scroll(double dx, double dy, bool precise) = 0;
  virtual void modifiersChanged(std::uint16_t code, std::uint64_t rawFlags) = 0;
  // The shared HID driver's key calls and its release of everything held.
  virtual void key(std::uint8_t usage, bool down) = 0;
  virtual void keyTap(std::uint8_t usage) = 0;
  virtual void releaseAll() = 0;
  // The text a key typed on this computer, for the check of the keyboard layout.
  virtual void textTyped(const std::string& /*characters*/) {}
  // A paste is being typed, and the stop of it (Escape).
  virtual bool pasting() const { return false; }
  virtual void stopPaste() {}
  // Clears the remainders of the session's wheel accumulator.
  virtual void resetWheel() = 0;
  // The pointer came over the screen: the session recalibrates when its last run is old.
  virtual void pointerEntered() = 0;

  // WebDriverAgent channel: a gesture in device points, and typed text for the batcher.
  virtual void handle(const Gesture& gesture) = 0;
  virtual void appendText(const std::string& text) = 0;
};

}  // namespace vantel
