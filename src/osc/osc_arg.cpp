/*
 * Converts an outgoing OSC argument between its JSON form, the OscArg variant and a comparison
 * text. Reading goes in two steps: read_tag picks the type, then read_value checks the JSON value
 * against it, and a mismatch in either step throws ArgError. Writing and the text form both switch
 * on the variant's type.
 */
#include "osc/osc_arg.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "osc/number_text.h"

namespace ksrn {
namespace {

constexpr const char* kEnumName = "adjacently tagged enum OscArg";

// Being noreturn, this can end a switch case without a break: control cannot fall through into the
// next type.
[[noreturn]] void invalid_type(const Json& found, std::string_view expected) {
  throw ArgError("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

// Tags match exactly, including case, so "Int" is refused. The expected_kind text appears only
// when the tag is not a string, and differs between the array and the object form.
OscArg::Type read_tag(const Json& tag, std::string_view expected_kind) {
  if (!tag.is_string()) invalid_type(tag, expected_kind);
  const auto& s = tag.get_ref<const std::string&>();
  if (s == "int") return OscArg::Type::Int;
  if (s == "float") return OscArg::Type::Float;
  if (s == "string") return OscArg::Type::Str;
  if (s == "bool") return OscArg::Type::Bool;
  throw ArgError("unknown variant `" + s + "`, expected one of `int`, `float`, `string`, `bool`");
}

// Nearest 32-bit float, ties to even; beyond the float range an infinity (the halfway point between
// FLT_MAX and 2^128 already rounds up, since FLT_MAX has an odd significand).
float nearest_f32(double d) {
  const double halfway = 0x1.ffffffp127;
  // Out-of-range values are settled before the cast, because converting a double beyond the float
  // range is undefined. The limit is FLT_MAX plus half a step: from there on the result is an
  // infinity, below it FLT_MAX. NaN fails both comparisons and passes through the cast.
  if (std::fabs(d) >= halfway) return std::signbit(d) ? -INFINITY : INFINITY;
  if (std::fabs(d) > FLT_MAX) return std::signbit(d) ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(d);
}

OscArg read_value(OscArg::Type type, const Json& v) {
  switch (type) {
    case OscArg::Type::Int: {
      // Unsigned values are read as uint64 first, so one beyond the int64 range is still reported
      // by its true number; 2147483648 is already one too many for i32.
      if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
          throw ArgError("invalid value: integer `" + std::to_string(n) + "`, expected i32");
        return OscArg::Int(static_cast<int32_t>(n));
      }
      if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
          throw ArgError("invalid value: integer `" + std::to_string(n) + "`, expected i32");
        return OscArg::Int(static_cast<int32_t>(n));
      }
      invalid_type(v, "i32");
    }
    case OscArg::Type::Float:
      // Integers convert straight to float, rounded once and never refused for size: 16777217 has
      // no exact float and becomes 16777216.
      if (v.is_number_unsigned()) return OscArg::Float(static_cast<float>(v.get<uint64_t>()));
      if (v.is_number_integer()) return OscArg::Float(static_cast<float>(v.get<int64_t>()));
      if (v.is_number_float()) return OscArg::Float(nearest_f32(v.get<double>()));
      invalid_type(v, "f32");
    case OscArg::Type::Str:
      if (!v.is_string()) invalid_type(v, "a string");
      return OscArg::Str(v.get<std::string>());
    case OscArg::Type::Bool:
      if (!v.is_boolean()) invalid_type(v, "a boolean");
      return OscArg::Bool(v.get<bool>());
  }
  // read_tag yields only the four types above, and each case returns or throws, so this just
  // closes the function for other enum values.
  invalid_type(v, kEnumName);
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        // The cast matters where char is signed: without it the bytes of multi-byte UTF-8
        // characters would be negative and count as control characters. They are copied unchanged
        // instead.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          // Other control characters as \u{XX}, the same on every machine.
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[c & 0xf];
          out += "}";
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

OscArg read_osc_arg(const Json& v) {
  if (v.is_array()) {
    // The length is checked before either element is read, so a wrong length is reported even when
    // the tag is bad too.
    if (v.size() < 2) throw ArgError("invalid length " + std::to_string(v.size()) + ", expected " + kEnumName);
    if (v.size() > 2)
      throw ArgError("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return read_value(read_tag(v[0], "variant identifier"), v[1]);
  }
  if (!v.is_object()) invalid_type(v, kEnumName);
  const auto tag = v.find("type");
  if (tag == v.end()) throw ArgError("missing field `type`");
  // The tag is judged before the value is looked up, so an unknown type is reported ahead of a
  // missing value. Keys other than these two are ignored.
  const OscArg::Type type = read_tag(*tag, "string or map");
  const auto value = v.find("value");
  if (value == v.end()) throw ArgError("missing field `value`");
  return read_value(type, *value);
}

Json osc_arg_to_json(const OscArg& arg) {
  Json out = Json::object();
  switch (arg.type()) {
    case OscArg::Type::Int:
      out["type"] = "int";
      out["value"] = std::get<int32_t>(arg.value);
      break;
    case OscArg::Type::Float:
      out["type"] = "float";
      out["value"] = json_f32(std::get<float>(arg.value));
      break;
    case OscArg::Type::Str:
      out["type"] = "string";
      out["value"] = std::get<std::string>(arg.value);
      break;
    case OscArg::Type::Bool:
      out["type"] = "bool";
      out["value"] = std::get<bool>(arg.value);
      break;
  }
  return out;
}

// Since this text is compared between machines, spacing, escapes and number form are part of the
// contract: Float(1) in place of Float(1.0) would make equal arguments differ.
std::string osc_args_text(const std::vector<OscArg>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    const OscArg& a = args[i];
    switch (a.type()) {
      case OscArg::Type::Int: out += "Int(" + std::to_string(std::get<int32_t>(a.value)) + ")"; break;
      case OscArg::Type::Float: out += "Float(" + osc_float_debug_text(std::get<float>(a.value)) + ")"; break;
      case OscArg::Type::Str: out += "Str(" + quoted(std::get<std::string>(a.value)) + ")"; break;
      case OscArg::Type::Bool: out += std::string("Bool(") + (std::get<bool>(a.value) ? "true" : "false") + ")"; break;
    }
  }
  return out + "]";
}

}  // namespace ksrn
