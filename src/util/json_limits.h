#pragma once
// The bounds every JSON text from outside is read within. Writing a value back out and copying it recurse
// once per level, so a text of a hundred thousand nested arrays, cheap to send, would overflow the stack
// long after the reader accepted it; and a text of tiny values costs dozens of times its own size in memory.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace ksrn {

// Deepest nesting of arrays and objects accepted; the program's own documents stay far below it.
inline constexpr size_t kMaxJsonDepth = 64;
// Most values (containers included) in one text: a project of ten thousand cues holds well under a million.
inline constexpr size_t kMaxJsonValues = 2'000'000;

// Counts the nesting and the values while a text is read; false once either bound is passed.
class JsonBudget {
 public:
  // A container opens; it counts as a value as well.
  bool enter() { return ++depth_ <= kMaxJsonDepth; }
  void leave() { --depth_; }
  bool value() { return ++values_ <= kMaxJsonValues; }
  // Why the last refusal happened, for a reader that names its error.
  std::string refusal() const {
    return depth_ > kMaxJsonDepth ? "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                                  : "more than " + std::to_string(kMaxJsonValues) + " values";
  }

 private:
  size_t depth_ = 0;
  size_t values_ = 0;
};

// nlohmann's own DOM builder behind the budget.
template <class J>
class BoundedDomSax {
 public:
  explicit BoundedDomSax(J& out) : dom_(out, false) {}

  bool null() { return budget_.value() && dom_.null(); }
  bool boolean(bool v) { return budget_.value() && dom_.boolean(v); }
  bool number_integer(typename J::number_integer_t v) { return budget_.value() && dom_.number_integer(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return budget_.value() && dom_.number_unsigned(v); }
  bool number_float(typename J::number_float_t v, const typename J::string_t& s) {
    return budget_.value() && dom_.number_float(v, s);
  }
  bool string(typename J::string_t& v) { return budget_.value() && dom_.string(v); }
  bool binary(typename J::binary_t& v) { return budget_.value() && dom_.binary(v); }
  bool start_object(std::size_t n) { return budget_.value() && budget_.enter() && dom_.start_object(n); }
  bool key(typename J::string_t& k) { return dom_.key(k); }
  bool end_object() {
    budget_.leave();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return budget_.value() && budget_.enter() && dom_.start_array(n); }
  bool end_array() {
    budget_.leave();
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  JsonBudget budget_;
  nlohmann::detail::json_sax_dom_parser<J> dom_;
};

// Reads a whole text within the bounds; a discarded value when it is not JSON, has anything but white space
// after the value, or passes a bound.
template <class J>
J parse_json_bounded(const char* begin, const char* end) {
  J out;
  BoundedDomSax<J> sax(out);
  if (!J::sax_parse(begin, end, &sax, nlohmann::detail::input_format_t::json, true)) return J(J::value_t::discarded);
  return out;
}

}  // namespace ksrn
