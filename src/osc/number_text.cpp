/*
 * Writes a float or double as text by splitting it into its shortest digits and a decimal
 * exponent, then placing the point by hand. Both public forms share that split: the plain one is
 * positional throughout, the debug one switches to an exponent for very large or very small
 * magnitudes.
 */
#include "osc/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ksrn {
namespace {

// The shortest round-trip digits d1 d2 ... dn of |value| and the exponent of d1: value = 0.d1...dn * 10^(exp+1).
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

template <class F>
Decimal shortest_decimal(F value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  Decimal d;
  size_t i = 0;
  if (s[0] == '-') {
    d.negative = true;
    i = 1;
  }
  const size_t e = s.find('e');
  for (; i < e; ++i)
    if (s[i] != '.') d.digits += s[i];
  // atoi accepts the signed exponent, so 150 arrives as "1.5e+02" and gives digits "15" with
  // exponent 2.
  d.exponent = std::atoi(s.c_str() + e + 1);
  return d;
}

std::string positional(const Decimal& d) {
  const int n = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  // Digits "15" with exponent 2 gain one zero, "150"; "125" with exponent 1 splits into "12.5";
  // "5" with exponent -2 becomes "0.05".
  if (d.exponent >= n - 1) {
    out += d.digits + std::string(d.exponent - (n - 1), '0');
  } else if (d.exponent >= 0) {
    out += d.digits.substr(0, d.exponent + 1) + "." + d.digits.substr(d.exponent + 1);
  } else {
    out += "0." + std::string(-d.exponent - 1, '0') + d.digits;
  }
  return out;
}

template <class F>
std::string plain(F value) {
  // NaN and infinities must leave here, because shortest_decimal relies on an 'e' in the text.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return positional(shortest_decimal(value));
}

}  // namespace

std::string osc_plain_number(float value) { return plain(value); }
std::string osc_plain_number(double value) { return plain(value); }

std::string osc_float_debug_text(float value) {
  if (std::isnan(value) || std::isinf(value)) return plain(value);
  const Decimal d = shortest_decimal(value);
  const float magnitude = std::fabs(value);
  // Zero is kept out of the exponent form so that it reads "0.0" or "-0.0".
  if (magnitude >= 1e16f || (magnitude != 0.0f && magnitude < 1e-4f)) {
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.exponent);
  }
  std::string out = positional(d);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace ksrn
