#pragma once
// The screen view's target on a device session: the routing operations, the shared driver's
// key calls and the values the view reads. Holds the session weakly; once it is gone every
// call does nothing.

#include <memory>

#include "app/device_session.hpp"
#include "app/screen_input_target.hpp"

namespace vantel {

class SessionScreenTarget final : public ScreenInputTarget {
 public:
  explicit SessionScreenTarget(std::weak_ptr<DeviceSession> session) : session_(std::move(session)) {}

  ControlMode mode() const override;
  bool controlReady() const override;
  bool hasDemoImage() const override;
  bool isoKeyboard() const override;
  CGSize videoSize() const override;
  CGSize deviceSize() const override;
  void pointerDown(CGPoint point) override;
  void pointerDragged(CGPoint point) override;
  void pointerUp(CGPoint point) override;
  void pointerHover(CGPoint point) override;
  void scroll(double dx, double dy, bool precise) override;
  void modifiersChanged(std::uint16_t code, std::uint64_t rawFlags) override;
  void key(std::uint8_t usage, bool down) override;
  void keyTap(std::uint8_t usage) override;
  void releaseAll() override;
  void textTyped(const std::string& characters) override;
  bool pasting() const override;
  void stopPaste() override;
  void resetWheel() override;
  void pointerEntered() override;
  void handle(const Gesture& gesture) override;
  void appendText(const std::string& text) override;

 private:
  std::weak_ptr<DeviceSession> session_;
};

}  // namespace vantel
