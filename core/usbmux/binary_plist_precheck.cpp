#include "core/usbmux/binary_plist_precheck.hpp"

#include <cstring>
#include <optional>
#include <vector>

namespace vantel::BinaryPlistPrecheck {

namespace {

constexpr std::size_t magicSize = 8;
constexpr std::size_t trailerSize = 32;

class Graph {
 public:
  explicit Graph(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool readTrailer() {
    if (bytes_.size() < magicSize + trailerSize) return false;
    const std::size_t trailer = bytes_.size() - trailerSize;
    offsetSize_ = bytes_[trailer + 6];
    refSize_ = bytes_[trailer + 7];
    const auto count = number(trailer + 8, 8);
    const auto root = number(trailer + 16, 8);
    const auto table = number(trailer + 24, 8);
    if (!count || !root || !table) return false;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (*table < magicSize || *table > trailer) return false;
    if (*count == 0 || *count > (trailer - *table) / offsetSize_ || *root >= *count) return false;
    objectCount_ = *count;
    root_ = *root;
    tableOffset_ = *table;
    return true;
  }

  std::uint64_t objectCount() const { return objectCount_; }
  std::uint64_t root() const { return root_; }

  // The objects a container refers to, or none when the object is malformed.
  std::optional<std::vector<std::uint64_t>> children(std::uint64_t object) const {
    const auto offset = offsetOf(object);
    if (!offset) return std::nullopt;
    std::size_t position = *offset;
    const std::uint8_t marker = bytes_[position++];
    const unsigned type = marker >> 4;
    std::vector<std::uint64_t> result;
    if (type != 0xA && type != 0xC && type != 0xD) return result;  // not a container
    auto count = length(marker, position);
    if (!count || position > tableOffset_) return std::nullopt;
    const std::uint64_t keys = type == 0xD ? *count : 0;
    if (keys > UINT64_MAX / 2) return std::nullopt;
    const std::uint64_t refs = *count + keys;  // a dictionary lists its keys, then its values
    if (refs > (tableOffset_ - position) / refSize_) return std::nullopt;
    result.reserve(refs);
    for (std::uint64_t i = 0; i < refs; ++i) {
      const auto ref = number(position + i * refSize_, refSize_);
      if (!ref || *ref >= objectCount_) return std::nullopt;
      if (i < keys && hasZeroCharacter(*ref)) return std::nullopt;
      result.push_back(*ref);
    }
    return result;
  }

 private:
  std::optional<std::uint64_t> offsetOf(std::uint64_t object) const {
    const auto offset = number(tableOffset_ + object * offsetSize_, offsetSize_);
    if (!offset || *offset < magicSize || *offset >= tableOffset_) return std::nullopt;
    return offset;
  }

  // The element count in the low bits of `marker`, or in the integer object that follows it
  // when those bits are all set; `position` moves past what was read.
  std::optional<std::uint64_t> length(std::uint8_t marker, std::size_t& position) const {
    if ((marker & 0x0F) != 0x0F) return marker & 0x0F;
    if (position >= tableOffset_ || (bytes_[position] >> 4) != 1) return std::nullopt;
    const std::size_t width = std::size_t{1} << (bytes_[position] & 0x0F);
    if (width > 8) return std::nullopt;
    const auto count = number(position + 1, width);
    if (count) position += 1 + width;
    return count;
  }

  // A text object (ASCII or UTF-16) holding a zero, or one that runs past the objects.
  bool hasZeroCharacter(std::uint64_t object) const {
    const auto offset = offsetOf(object);
    if (!offset) return true;
    std::size_t position = *offset;
    const std::uint8_t marker = bytes_[position++];
    const unsigned type = marker >> 4;
    if (type != 0x5 && type != 0x6) return false;  // not text: the reader judges it
    const auto count = length(marker, position);
    const std::size_t unit = type == 0x5 ? 1 : 2;
    if (!count || position > tableOffset_ || *count > (tableOffset_ - position) / unit) return true;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const std::size_t at = position + i * unit;
      if (bytes_[at] == 0 && (unit == 1 || bytes_[at + 1] == 0)) return true;
    }
    return false;
  }

  // A big-endian number of `width` bytes at `offset`, when it lies inside the bytes.
  std::optional<std::uint64_t> number(std::uint64_t offset, std::size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[offset + i];
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t root_ = 0;
  std::uint64_t tableOffset_ = 0;
};

}  // namespace

bool isReadable(std::span<const std::uint8_t> bytes, int depthLimit) {
  if (bytes.size() < magicSize || std::memcmp(bytes.data(), "bplist00", magicSize) != 0) return true;
  Graph graph(bytes);
  if (!graph.readTrailer()) return false;

  // Depth-first walk with an explicit stack; each object is expanded once and remembers the
  // height of containers below it, so shared sub-lists cost nothing more.
  enum class State : std::uint8_t { unseen, open, done };
  std::vector<State> state(graph.objectCount(), State::unseen);
  std::vector<int> height(graph.objectCount(), 0);
  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto open = [&](std::uint64_t object) {
    auto children = graph.children(object);
    if (!children) return false;
    state[object] = State::open;
    stack.push_back({object, std::move(*children), 0});
    return static_cast<int>(stack.size()) <= depthLimit;
  };
  if (!open(graph.root())) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      int tallest = 0;
      for (auto child : frame.children) tallest = std::max(tallest, height[child]);
      height[frame.object] = tallest + 1;
      state[frame.object] = State::done;
      if (height[frame.object] > depthLimit) return false;
      stack.pop_back();
      continue;
    }
    const std::uint64_t child = frame.children[frame.next++];
    if (state[child] == State::open) return false;  // a cycle
    if (state[child] == State::unseen && !open(child)) return false;
  }
  return true;
}

}  // namespace vantel::BinaryPlistPrecheck
