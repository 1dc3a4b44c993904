#pragma once
// The failures of the usbmux client and the port forwarder, and the result type that carries
// them. `propertyList` stands for the property-list writer's or reader's own error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantel {

class UsbmuxError {
 public:
  enum class Kind { socket, connect, protocolError, result, io, deviceNotFound, propertyList };

  static UsbmuxError socket(std::int32_t errnoValue) { return {Kind::socket, errnoValue, {}}; }
  static UsbmuxError connect(std::int32_t errnoValue) { return {Kind::connect, errnoValue, {}}; }
  static UsbmuxError protocolError(std::string text) { return {Kind::protocolError, 0, std::move(text)}; }
  static UsbmuxError result(std::int64_t number) { return {Kind::result, number, {}}; }
  static UsbmuxError io() { return {Kind::io, 0, {}}; }
  static UsbmuxError deviceNotFound() { return {Kind::deviceNotFound, 0, {}}; }
  static UsbmuxError propertyList(std::string text) { return {Kind::propertyList, 0, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The errno of `socket` and `connect`, the daemon's number of `result`; 0 otherwise.
  std::int64_t number() const { return number_; }
  // The text of `protocolError` and `propertyList`; empty otherwise.
  const std::string& text() const { return text_; }

  // One English line for logs.
  std::string description() const;
  // No daemon behind the socket path: no socket there (never started, not installed) or
  // nobody accepting on it (stopped, or died and left the file).
  bool daemonAbsent() const;

  bool operator==(const UsbmuxError&) const = default;

 private:
  UsbmuxError(Kind kind, std::int64_t number, std::string text)
      : kind_(kind), number_(number), text_(std::move(text)) {}

  Kind kind_;
  std::int64_t number_;
  std::string text_;
};

// A value or the UsbmuxError that prevented it. Reading the wrong side is a programming
// error and stops the program.
template <class T>
class UsbmuxResult {
 public:
  UsbmuxResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  UsbmuxResult(UsbmuxError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return *checked(std::get_if<0>(&state_), "value"); }
  T& value() & { return *checked(std::get_if<0>(&state_), "value"); }
  T&& value() && { return std::move(*checked(std::get_if<0>(&state_), "value")); }
  const UsbmuxError& error() const { return *checked(std::get_if<1>(&state_), "error"); }

 private:
  template <class P>
  static P* checked(P* pointer, const char* side) {
    if (pointer == nullptr) {
      std::fprintf(stderr, "UsbmuxResult: read the %s of a result that has none\n", side);
      std::abort();
    }
    return pointer;
  }

  std::variant<T, UsbmuxError> state_;
};

// Success without a value, or the error.
template <>
class UsbmuxResult<void> {
 public:
  UsbmuxResult() = default;
  UsbmuxResult(UsbmuxError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const UsbmuxError& error() const {
    if (!error_) {
      std::fprintf(stderr, "UsbmuxResult: read the error of a success\n");
      std::abort();
    }
    return *error_;
  }

 private:
  std::optional<UsbmuxError> error_;
};

}  // namespace vantel
