#pragma once
// Text typed on the WebDriverAgent channel for one key press. Shortcuts type nothing, and the
// Mac's function-key code points and control characters never reach the phone as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantel {
namespace KeyMapper {

inline constexpr std::string_view deleteKey = "\x7F";  // sent for Delete (backspace)

namespace KeyCode {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t delete_ = 51;  // `delete` is taken by the language
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t enter = 76;  // keypad Enter
}  // namespace KeyCode

// `characters` is the event's UTF-8 text, if any; invalid UTF-8 bytes are dropped.
std::optional<std::string> text(std::uint16_t keyCode, const std::optional<std::string>& characters,
                                bool command, bool control);

}  // namespace KeyMapper
}  // namespace vantel
