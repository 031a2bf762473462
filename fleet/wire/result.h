// Errors as values for the fleet's code: a result holds a value or the text
// of what went wrong, formed where the fault was seen.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace sorvane::fleet {

struct Error {
  std::string text;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}           // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error.text)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

struct Done {};
using Status = Result<Done>;

inline Status Ok() { return Done{}; }

}  // namespace sorvane::fleet
