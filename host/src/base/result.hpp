#pragma once
// A small result type (C++20 has no std::expected): a value, or an error with a code and a
// message. The code crosses the bridge as text, so the page tells kinds of failure apart
// without reading messages.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora {

enum class ErrorCode {
  refused,      // the permission set, the allow-list or a service's own rule said no
  invalid,      // the caller's arguments are malformed
  cancelled,    // the caller (or the user) cancelled
  network,      // the peer could not be reached or broke off
  io,           // a file could not be read or written
  config,       // the host's own configuration is unusable
  display,      // no usable display
  usage,        // a command-line mistake
  unavailable,  // the op or its platform part is not there
  too_large,    // a value or a store over its bound
  failed,       // anything else a service reports
};

constexpr std::string_view code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::refused:
      return "refused";
    case ErrorCode::invalid:
      return "invalid";
    case ErrorCode::cancelled:
      return "cancelled";
    case ErrorCode::network:
      return "network";
    case ErrorCode::io:
      return "io";
    case ErrorCode::config:
      return "config";
    case ErrorCode::display:
      return "display";
    case ErrorCode::usage:
      return "usage";
    case ErrorCode::unavailable:
      return "unavailable";
    case ErrorCode::too_large:
      return "too_large";
    case ErrorCode::failed:
      return "failed";
  }
  return "failed";
}

struct Error {
  ErrorCode code = ErrorCode::failed;
  std::string message;
};

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};

}  // namespace velmora
