#pragma once
// A failure below HTTP: no status line came back (refused connection, time-out, reset), or the
// request could not be put on the wire at all. Kept apart from the status codes of answers.

#include <string>

namespace vantel {

struct TransportError {
  // The request body could not be encoded; nothing was sent.
  static constexpr int unencodableBody = -1;

  int curlCode = 0;    // a CURLcode, or unencodableBody
  std::string detail;  // libcurl's own words, for logs

  bool isTimeout() const;
  bool isCancelled() const;
  // A short French sentence the user may see.
  std::string description() const;

  bool operator==(const TransportError&) const = default;
};

}  // namespace vantel
