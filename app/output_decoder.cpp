#include "app/output_decoder.hpp"

#include <utf8proc.h>

#include <utility>

namespace vantel {

namespace {

// Bytes a UTF-8 sequence starting with `lead` takes, or 0 for a byte no sequence starts with.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The bytes a valid sequence may have after `lead` in second place: some leads narrow the
// range to keep out overlong forms, surrogates and code points past U+10FFFF.
bool isValidSecondByte(unsigned char lead, unsigned char byte) {
  switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return (byte & 0xC0) == 0x80;
  }
}

// The start of a character whose remaining bytes have not arrived yet. Bytes that no valid
// character starts with are not: their chunk is simply not UTF-8.
bool isCutCharacter(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest.front());
  const std::size_t needed = sequenceLength(lead);
  if (needed <= rest.size()) return false;
  if (rest.size() > 1 && !isValidSecondByte(lead, static_cast<unsigned char>(rest[1]))) return false;
  for (std::size_t i = 2; i < rest.size(); ++i) {
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// `text` up to a character cut at its end, and that cut start; none when `text` is not UTF-8.
std::optional<std::pair<std::string, std::string>> decodeText(std::string text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset);
    const auto length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
    if (length > 0) {
      offset += static_cast<std::size_t>(length);
      continue;
    }
    if (!isCutCharacter(std::string_view(text).substr(offset))) return std::nullopt;
    std::string cut = text.substr(offset);
    text.resize(offset);
    return std::pair{std::move(text), std::move(cut)};
  }
  return std::pair{std::move(text), std::string()};
}

}  // namespace

std::optional<std::string> OutputDecoder::decode(std::string_view chunk) {
  const std::string carried = std::exchange(carried_, {});
  auto decoded = decodeText(carried + std::string(chunk));
  // A cut character that never completed belongs to the earlier chunk: judge this one alone.
  if (!decoded && !carried.empty()) decoded = decodeText(std::string(chunk));
  if (!decoded) return std::nullopt;
  carried_ = std::move(decoded->second);
  return std::move(decoded->first);
}

}  // namespace vantel
