#pragma once
// One argument of an outgoing OSC message, as the front end, the schedule and the cue engine describe it.
//
// JSON form: {"type": "int"|"float"|"string"|"bool", "value": ...}, or the positional [tag, value].
// On the wire (encode_osc_message): Int -> int32 'i', Float -> float32 'f' (not finite -> 0.0),
// Str -> OSC-string 's', Bool -> 'T' / 'F' without data bytes.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/command.h"
#include "util/json.h"

namespace ksrn {

struct OscArg {
  enum class Type : uint8_t { Int, Float, Str, Bool };  // variant order = index of `value`
  std::variant<int32_t, float, std::string, bool> value;

  static OscArg Int(int32_t v) { return OscArg{v}; }
  static OscArg Float(float v) { return OscArg{v}; }
  static OscArg Str(std::string v) { return OscArg{std::move(v)}; }
  static OscArg Bool(bool v) { return OscArg{v}; }

  Type type() const { return static_cast<Type>(value.index()); }
  bool operator==(const OscArg&) const = default;
};

// Reads one argument; a mismatch throws ArgError with the reader's text ("missing field `type`",
// "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`", "invalid value: integer
// `2147483648`, expected i32", ...).
OscArg read_osc_arg(const Json& v);

// {"type": ..., "value": ...}; a Float that is not finite writes its value as null.
Json osc_arg_to_json(const OscArg& arg);

// The text form two machines compare in their backup keys: [Int(1), Float(0.25), Str("a b"), Bool(false)].
std::string osc_args_text(const std::vector<OscArg>& args);

template <>
struct ArgConverter<OscArg> {
  static OscArg convert(const Json& v) { return read_osc_arg(v); }
};

}  // namespace ksrn
