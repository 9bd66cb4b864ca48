// Result<T>: a value or an error text. Errors travel as values with their exact
// text; the page shows that text to the user as it stands.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace util {

struct Error {
  std::string text;
};

struct Unit {};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

using Status = Result<Unit>;

inline Status success() { return Unit{}; }

}  // namespace util
