#include "core/wda/base64.hpp"

#include <array>

namespace vantel::Base64 {

namespace {

constexpr std::int8_t notInAlphabet = -1;

constexpr std::array<std::int8_t, 256> makeTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(notInAlphabet);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto table = makeTable();

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeIgnoringUnknown(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int digits = 0;   // in the current group of four
  int padding = 0;  // '=' seen so far; only more '=' may follow one
  for (const char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t value = table[static_cast<unsigned char>(c)];
    if (value == notInAlphabet) continue;
    if (padding > 0) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++digits == 4) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      digits = 0;
    }
  }
  // A last group of two or three digits must be padded up to four.
  if (digits == 0 && padding == 0) return bytes;
  if (digits == 2 && padding == 2) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    return bytes;
  }
  if (digits == 3 && padding == 1) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    return bytes;
  }
  return std::nullopt;
}

}  // namespace vantel::Base64
