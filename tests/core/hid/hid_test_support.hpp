#pragma once
// Reports written as the hex strings a protocol trace shows ("00 00 20 FF 5F").

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/hid/hid_report.hpp"

namespace vantel {

inline std::vector<std::uint8_t> hexBytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in{std::string(hex)};
  unsigned value = 0;
  while (in >> std::hex >> value) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

inline std::string hexString(std::span<const std::uint8_t> bytes) {
  std::string out;
  char byte[4];
  for (auto b : bytes) {
    std::snprintf(byte, sizeof byte, out.empty() ? "%02X" : " %02X", b);
    out += byte;
  }
  return out;
}

inline HIDReport report(HIDReportID id, std::string_view hex) { return HIDReport(id, hexBytes(hex)); }

// Lets GoogleTest print a report in failure messages.
inline void PrintTo(const HIDReport& report, std::ostream* os) {
  *os << "report " << unsigned{HIDReportIDs::rawValue(report.id())} << " [" << hexString(report.bytes()) << "]";
}

}  // namespace vantel
