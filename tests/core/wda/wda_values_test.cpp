/*
 * Unit tests for three value helpers used by the WDA client: Base64 decoding that skips characters
 * outside the alphabet, splitting UTF-8 text into user-perceived characters, and WDAError's
 * equality and descriptions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/wda/base64.hpp"
#include "core/wda/text_characters.hpp"
#include "core/wda/wda_error.hpp"

namespace vantel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, DecodesSkippingCharactersOutsideTheAlphabet) {
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  // Spaces, tabs and line breaks are skipped anywhere. What remains must form complete groups of
  // four, padded only at the very end with one or two padding characters; otherwise the result is
  // nullopt. An empty string decodes to empty bytes, not to a failure.
  const Case cases[] = {
      {"", Bytes{}},
      {"TWFu", bytesOf("Man")},
      {"TWE=", bytesOf("Ma")},
      {"TQ==", bytesOf("M")},
      {"TW\nFu\r\nTWE=\n", bytesOf("ManMa")},
      {" T W F u \t", bytesOf("Man")},
      {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
      {"TWF", std::nullopt},       // unpadded tail
      {"TQ=", std::nullopt},       // short padding
      {"TWE==", std::nullopt},     // padding too long
      {"TQ==TWFu", std::nullopt},  // data after padding
      {"T", std::nullopt},
      {"====", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64::decodeIgnoringUnknown(c.text), c.bytes);
  }
}

TEST(TextCharacters, SplitsIntoUserPerceivedCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> characters;
  };
  // Each case keeps grapheme clusters whole: combining marks, skin-tone modifiers and flag pairs
  // stay with their base, and CR LF is a single character. Invalid or truncated UTF-8 gives
  // nullopt instead of a partial split.
  const Case cases[] = {
      {"empty", "", std::vector<std::string>{}},
      {"precomposed e acute and a digit", "\xC3\xA9" "1", std::vector<std::string>{"\xC3\xA9", "1"}},
      {"e and a combining acute", "e\xCC\x81x", std::vector<std::string>{"e\xCC\x81", "x"}},
      {"emoji with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", std::vector<std::string>{"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},
      {"two flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
       std::vector<std::string>{"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"}},
      {"CR LF stays one", "a\r\nb", std::vector<std::string>{"a", "\r\n", "b"}},
      {"invalid UTF-8", "a\xFF", std::nullopt},
      {"truncated sequence", "\xC3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextCharacters::split(c.text), c.characters);
  }
}

// Errors compare by both case and payload, so the same status with different text is unequal.
TEST(WDAError, ComparesCaseAndPayloadAndDescribesItselfWithoutTheAgentsText) {
  EXPECT_EQ(WDAError::http(500, "x"), WDAError::http(500, "x"));
  EXPECT_NE(WDAError::http(500, "x"), WDAError::http(500, "y"));
  EXPECT_NE(WDAError::http(404, "x"), WDAError::http(500, "x"));
  EXPECT_NE(WDAError::noSession(), WDAError::invalidResponse());
  // The description names the status but never includes the agent's own text.
  EXPECT_EQ(describe(WDAError::http(500, "secret text")), "WebDriverAgent a refusé la requête (HTTP 500).");
  EXPECT_EQ(describe(WDAError::invalidResponse()), "Réponse inattendue de WebDriverAgent.");
  EXPECT_EQ(describe(WDAError::noSession()), "Aucune session WebDriverAgent ouverte.");
}

}  // namespace
}  // namespace vantel
