#pragma once
// Copies bytes both ways between two connected stream sockets, one thread per direction
// (named "vtl.forwarder.relay"). When one side ends, only writing towards the other is shut
// down, so a reply still flowing the other way arrives whole; both descriptors are closed
// once both directions have ended.

#include <cstddef>

namespace vantel::Relay {

inline constexpr const char* threadName = "vtl.forwarder.relay";
inline constexpr std::size_t bufferSize = 65536;

// Takes ownership of `a` and `b` and returns at once.
void start(int a, int b);

}  // namespace vantel::Relay
