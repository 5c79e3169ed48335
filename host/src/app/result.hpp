#pragma once
// A small result type (C++20 has no std::expected): a value, or an error with a category
// and a message.

#include <string>
#include <utility>
#include <variant>

namespace velmora {

struct Error {
  std::string category;  // "config", "io", "network", "tls", "refused", "cancelled", ...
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
