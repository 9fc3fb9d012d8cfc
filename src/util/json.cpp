/*
 * Parses JSON text, explains why a text is refused, and converts floating-point numbers for
 * output. parse_json reports failure only as nullopt; json_error_text makes a separate pass that
 * keeps nothing but the message. Both passes count with JsonBudget in the same order, so they
 * refuse at the same bounds.
 */
#include "util/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/json_limits.h"
#include "util/utf8.h"

namespace ksrn {

std::optional<Json> parse_json(std::string_view text) {
  Json value = parse_json_bounded<Json>(text.data(), text.data() + text.size());
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// Reads without building anything, to name what is wrong.
class ErrorSax {
 public:
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
  bool string(Json::string_t&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return enter(); }
  bool key(Json::string_t&) { return true; }
  bool end_object() {
    budget_.leave();
    return true;
  }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() {
    budget_.leave();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

  std::string error;

 private:
  // The value is counted first, and a refusal there leaves the depth alone. refusal() picks its
  // wording from the depth, so it then correctly names the value bound.
  bool enter() { return value() && refused_unless(budget_.enter()); }
  bool value() { return refused_unless(budget_.value()); }
  // The parser stops on false without calling parse_error, so the message has to be stored here.
  bool refused_unless(bool within) {
    if (!within) error = budget_.refusal();
    return within;
  }
  JsonBudget budget_;
};

}  // namespace

std::string json_error_text(std::string_view text) {
  ErrorSax sax;
  Json::sax_parse(text.data(), text.data() + text.size(), &sax, nlohmann::detail::input_format_t::json, true);
  return utf8_lossy(sax.error);
}

Json json_f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  // The digits are the shortest for a float but are read as a double, which stores the double
  // nearest 0.1 and not the widened 0.1f. to_chars writes no terminator, hence the string.
  return std::strtod(std::string(buf, res.ptr).c_str(), nullptr);
}

Json json_f64(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::string format_plain_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[512];
  // Shortest round-trip digits first, then spelled out in fixed notation with exactly that many digits.
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  const auto e = s.find('e');
  const std::string mantissa = s.substr(0, e);
  const int exponent = std::stoi(s.substr(e + 1));
  const size_t dot = mantissa.find('.');
  const int frac_digits = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  // 1.5e-07 has one fraction digit and exponent -7, giving precision 8 and 0.00000015; 1e+20 would
  // give -20, so it is raised to 0.
  const int precision = std::max(frac_digits - exponent, 0);
  auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  std::string out(buf, fixed.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace ksrn
