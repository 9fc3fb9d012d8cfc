#pragma once
// A value or the system's error text for it, for steps whose failure the command answers as text.
#include <string>
#include <utility>
#include <variant>

namespace ksrn {

struct Fail {
  std::string text;
};

template <class T>
class Outcome {
 public:
  Outcome(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose, like a return value
  Outcome(Fail fail) : v_(std::move(fail)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Fail> v_;
};

}  // namespace ksrn
