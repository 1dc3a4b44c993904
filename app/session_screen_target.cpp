#include "app/session_screen_target.hpp"

namespace vantel {

ControlMode SessionScreenTarget::mode() const {
  auto session = session_.lock();
  return session ? session->mode() : ControlMode::bluetooth;
}

bool SessionScreenTarget::controlReady() const {
  auto session = session_.lock();
  return session && session->control().get() == ControlState::ready();
}

bool SessionScreenTarget::hasDemoImage() const {
  auto session = session_.lock();
  return session && session->isDemo();
}

bool SessionScreenTarget::isoKeyboard() const {
  auto session = session_.lock();
  return session && session->isoKeyboard();
}

CGSize SessionScreenTarget::videoSize() const {
  auto session = session_.lock();
  return session ? session->videoSize().get() : CGSize{};
}

CGSize SessionScreenTarget::deviceSize() const {
  auto session = session_.lock();
  return session ? session->deviceSize().get() : CGSize{};
}

void SessionScreenTarget::pointerDown(CGPoint point) {
  if (auto session = session_.lock()) session->pointerDown(point);
}

void SessionScreenTarget::pointerDragged(CGPoint point) {
  if (auto session = session_.lock()) session->pointerDragged(point);
}

void SessionScreenTarget::pointerUp(CGPoint point) {
  if (auto session = session_.lock()) session->pointerUp(point);
}

void SessionScreenTarget::pointerHover(CGPoint point) {
  if (auto session = session_.lock()) session->pointerHover(point);
}

void SessionScreenTarget::scroll(double dx, double dy, bool precise) {
  if (auto session = session_.lock()) session->scroll(dx, dy, precise);
}

void SessionScreenTarget::modifiersChanged(std::uint16_t code, std::uint64_t rawFlags) {
  if (auto session = session_.lock()) session->modifiersChanged(code, rawFlags);
}

void SessionScreenTarget::key(std::uint8_t usage, bool down) {
  if (auto session = session_.lock()) session->bluetooth().driver().key(usage, down);
}

void SessionScreenTarget::keyTap(std::uint8_t usage) {
  if (auto session = session_.lock()) session->bluetooth().driver().keyTap(usage);
}

void SessionScreenTarget::textTyped(const std::string& characters) {
  if (auto session = session_.lock()) session->checkTypedText(characters);
}

void SessionScreenTarget::releaseAll() {
  if (auto session = session_.lock()) session->releaseAll();
}

bool SessionScreenTarget::pasting() const {
  auto session = session_.lock();
  return session && session->pasting().get();
}

void SessionScreenTarget::stopPaste() {
  if (auto session = session_.lock()) session->stopPaste();
}

void SessionScreenTarget::resetWheel() {
  if (auto session = session_.lock()) session->resetWheel();
}

void SessionScreenTarget::pointerEntered() {
  if (auto session = session_.lock()) session->pointerEntered();
}

void SessionScreenTarget::handle(const Gesture& gesture) {
  if (auto session = session_.lock()) session->handle(gesture);
}

void SessionScreenTarget::appendText(const std::string& text) {
  if (auto session = session_.lock()) session->typeText(text);
}

}  // namespace vantel
