/*
 * Converts Mac virtual key codes to HID keyboard usages through a table of pairs. The table is
 * spread once into a 128-slot array indexed by key code, so each lookup is a single index. With
 * iso set, codes 10 and 50 swap usages relative to the table.
 */
#include "core/input/mac_key_code_to_hid.hpp"

namespace vantel {
namespace MacKeyCodeToHID {

// clang-format off
const std::array<Entry, 110> table{{
    {0, 0x04},  {1, 0x16},  {2, 0x07},  {3, 0x09},  {4, 0x0B},  {5, 0x0A},  {6, 0x1D},  {7, 0x1B},
    {8, 0x06},  {9, 0x19},  {10, 0x64}, {11, 0x05}, {12, 0x14}, {13, 0x1A}, {14, 0x08}, {15, 0x15},
    {16, 0x1C}, {17, 0x17}, {18, 0x1E}, {19, 0x1F}, {20, 0x20}, {21, 0x21}, {22, 0x23}, {23, 0x22},
    {24, 0x2E}, {25, 0x26}, {26, 0x24}, {27, 0x2D}, {28, 0x25}, {29, 0x27}, {30, 0x30}, {31, 0x12},
    {32, 0x18}, {33, 0x2F}, {34, 0x0C}, {35, 0x13}, {36, 0x28}, {37, 0x0F}, {38, 0x0D}, {39, 0x34},
    {40, 0x0E}, {41, 0x33}, {42, 0x31}, {43, 0x36}, {44, 0x38}, {45, 0x11}, {46, 0x10}, {47, 0x37},
    {48, 0x2B}, {49, 0x2C}, {50, 0x35}, {51, 0x2A}, {53, 0x29},
    {54, 0xE7}, {55, 0xE3}, {56, 0xE1}, {57, 0x39}, {58, 0xE2}, {59, 0xE0}, {60, 0xE5}, {61, 0xE6},
    {62, 0xE4},
    {64, 0x6C}, {65, 0x63}, {67, 0x55}, {69, 0x57}, {71, 0x53}, {75, 0x54}, {76, 0x58}, {78, 0x56},
    {79, 0x6D}, {80, 0x6E}, {81, 0x67}, {82, 0x62}, {83, 0x59}, {84, 0x5A}, {85, 0x5B}, {86, 0x5C},
    {87, 0x5D}, {88, 0x5E}, {89, 0x5F}, {90, 0x6F}, {91, 0x60}, {92, 0x61},
    {96, 0x3E}, {97, 0x3F}, {98, 0x40}, {99, 0x3C}, {100, 0x41}, {101, 0x42}, {103, 0x44},
    {105, 0x68}, {106, 0x6B}, {107, 0x69}, {109, 0x43}, {111, 0x45}, {113, 0x6A},
    {114, 0x49}, {115, 0x4A}, {116, 0x4B}, {117, 0x4C}, {118, 0x3D}, {119, 0x4D}, {120, 0x3B},
    {121, 0x4E}, {122, 0x3A}, {123, 0x50}, {124, 0x4F}, {125, 0x51}, {126, 0x52},
}};
// clang-format on

namespace {

// Dense lookup by key code, built once; 0 marks a code without a usage (0 is no key's usage).
const std::array<std::uint8_t, 128>& byKeyCode() {
  // A function-local static, built on the first call; the language guarantees that this
  // initialisation runs once, even with concurrent callers. at() would throw during that first
  // call if a table key code were 128 or more.
  static const auto lookup = [] {
    std::array<std::uint8_t, 128> codes{};
    for (const Entry& entry : table) codes.at(entry.keyCode) = entry.usage;
    return codes;
  }();
  return lookup;
}

constexpr std::uint16_t isoSection = 10;  // left of Z on ANSI, left of 1 on ISO keyboards
constexpr std::uint16_t grave = 50;

}  // namespace

std::optional<std::uint8_t> usage(std::uint16_t keyCode, bool iso) {
  // The table gives code 10 usage 0x64 and code 50 usage 0x35; on ISO keyboards these two come
  // back reversed.
  if (iso && keyCode == isoSection) return 0x35;
  if (iso && keyCode == grave) return 0x64;
  // Codes absent from the table give none. These include codes that LinuxKeyMap produces: 63 (its
  // Fn), 72 to 74, and 93 to 95.
  if (keyCode >= byKeyCode().size() || byKeyCode()[keyCode] == 0) return std::nullopt;
  return byKeyCode()[keyCode];
}

}  // namespace MacKeyCodeToHID
}  // namespace vantel
