#pragma once
// A screen-view target that writes down every call, with the virtual time it came at, as one
// line of text: tests compare whole sequences.

#include <cstdio>
#include <string>
#include <vector>

#include "app/screen_input_target.hpp"
#include "core/runtime/manual_loop.hpp"

namespace vantel {

class RecordingScreenTarget final : public ScreenInputTarget {
 public:
  explicit RecordingScreenTarget(ManualLoop& loop) : loop_(loop) {}

  ControlMode channel = ControlMode::bluetooth;
  bool ready = true;
  bool demo = false;
  bool iso = false;
  CGSize video{1000, 2000};
  CGSize device{300, 600};
  bool pasteRunning = false;
  std::vector<std::string> calls;

  ControlMode mode() const override { return channel; }
  bool controlReady() const override { return ready; }
  bool hasDemoImage() const override { return demo; }
  bool isoKeyboard() const override { return iso; }
  CGSize videoSize() const override { return video; }
  CGSize deviceSize() const override { return device; }

  void pointerDown(CGPoint p) override { record("down", p); }
  void pointerDragged(CGPoint p) override { record("drag", p); }
  void pointerUp(CGPoint p) override { record("up", p); }
  void pointerHover(CGPoint p) override { record("hover", p); }
  void scroll(double dx, double dy, bool precise) override {
    record("scroll " + number(dx) + " " + number(dy) + (precise ? " precise" : " lines"));
  }
  void modifiersChanged(std::uint16_t code, std::uint64_t flags) override {
    record("modifiers " + std::to_string(code) + " " + std::to_string(flags));
  }
  void key(std::uint8_t usage, bool down) override { record("key " + hex(usage) + (down ? " down" : " up")); }
  void keyTap(std::uint8_t usage) override { record("keyTap " + hex(usage)); }
  void releaseAll() override { record("releaseAll"); }
  bool pasting() const override { return pasteRunning; }
  void stopPaste() override { record("stopPaste"); }
  void resetWheel() override { record("resetWheel"); }
  void pointerEntered() override { record("entered"); }
  void handle(const Gesture& gesture) override {
    if (const auto* tap = std::get_if<Gesture::Tap>(&gesture.value)) {
      record("tap", tap->position);
    } else if (const auto* hold = std::get_if<Gesture::LongPress>(&gesture.value)) {
      record("longPress " + number(hold->duration), hold->position);
    } else {
      const auto& drag = std::get<Gesture::Drag>(gesture.value);
      record("wdaDrag " + point(drag.from) + " to " + point(drag.to) + " press " + number(drag.pressDuration));
    }
  }
  void appendText(const std::string& text) override { record("text " + text); }

  static std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
  }
  static std::string point(CGPoint p) { return "(" + number(p.x) + "," + number(p.y) + ")"; }

 private:
  static std::string hex(std::uint8_t usage) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", usage);
    return buffer;
  }
  void record(const std::string& what) {
    calls.push_back(what + " @" + number(toSeconds(loop_.now().time_since_epoch())));
  }
  void record(const std::string& what, CGPoint p) { record(what + " " + point(p)); }

  ManualLoop& loop_;
};

}  // namespace vantel
