#pragma once
// Two faults of libplist 2.2 that hostile binary property lists reach: it reads them
// recursively, so a deeply nested list of a few hundred kilobytes overflows the stack, and a
// dictionary key holding a zero character fails an assertion that aborts the process. This
// walks the object graph first, without recursion, and refuses such lists.

#include <cstdint>
#include <span>

namespace vantel::BinaryPlistPrecheck {

// True when `bytes` is not a binary property list (the XML reader takes it), or when it is
// one whose containers nest at most `depthLimit` deep, without cycles, references out of
// range or keys with a zero character.
bool isReadable(std::span<const std::uint8_t> bytes, int depthLimit);

}  // namespace vantel::BinaryPlistPrecheck
