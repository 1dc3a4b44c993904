#pragma once
// What a WebDriverAgent request can end in: an answer it refused (`WDAError`), or no usable
// answer at all (`TransportError`). `WDAResult<T>` holds either the value or that failure.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "core/wda/transport_error.hpp"

namespace vantel {

struct WDAError {
  enum class Case { http, invalidResponse, noSession };

  static WDAError http(std::int64_t status, std::string message) { return {Case::http, status, std::move(message)}; }
  static WDAError invalidResponse() { return {Case::invalidResponse, 0, {}}; }
  static WDAError noSession() { return {Case::noSession, 0, {}}; }

  Case kind = Case::invalidResponse;
  std::int64_t status = 0;  // http only
  std::string message;      // http only: the agent's own error text

  // A short French sentence the user may see. It leaves out the agent's text, which may
  // quote what was sent.
  std::string description() const;

  bool operator==(const WDAError&) const = default;
};

using WDAFailure = std::variant<TransportError, WDAError>;

std::string describe(const WDAFailure& failure);

template <class T>
class WDAResult {
 public:
  WDAResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  WDAResult(WDAFailure failure) : outcome_(std::in_place_index<1>, std::move(failure)) {}
  WDAResult(WDAError error) : WDAResult(WDAFailure(std::move(error))) {}
  WDAResult(TransportError error) : WDAResult(WDAFailure(std::move(error))) {}

  bool ok() const { return outcome_.index() == 0; }

  const T& value() const& {
    if (!ok()) fail("value() of a failed WDAResult");
    return std::get<0>(outcome_);
  }
  T&& value() && {
    if (!ok()) fail("value() of a failed WDAResult");
    return std::get<0>(std::move(outcome_));
  }
  const WDAFailure& failure() const {
    if (ok()) fail("failure() of a successful WDAResult");
    return std::get<1>(outcome_);
  }
  // The failure as a WDAError, or null (a success or a transport error).
  const WDAError* wdaError() const { return ok() ? nullptr : std::get_if<WDAError>(&std::get<1>(outcome_)); }

  bool operator==(const WDAResult&) const = default;

 private:
  [[noreturn]] static void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
  }

  std::variant<T, WDAFailure> outcome_;
};

}  // namespace vantel
