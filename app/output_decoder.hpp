#pragma once
// Turns a child's output chunks into text. A chunk that is not UTF-8 is dropped; a character
// cut between two reads is carried over to the next chunk instead of spoiling both.

#include <optional>
#include <string>
#include <string_view>

namespace vantel {

class OutputDecoder {
 public:
  // The text this chunk completes, or none when the chunk is dropped.
  std::optional<std::string> decode(std::string_view chunk);

 private:
  std::string carried_;
};

}  // namespace vantel
