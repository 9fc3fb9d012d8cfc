/*
 * Turns JSON into typed OSC arguments and decides whether an argument list counts as "on". Each
 * argument comes either as a pair like ["int", 5] or as an object with "type" and "value"; both
 * forms have their tag checked first and then share one conversion, so they accept the same
 * values.
 */
#include "cues/osc_seam.h"

#include <atomic>

#include "cues/record_reader.h"

namespace ksrn {

bool osc_args_on(const std::vector<CueOscArg>& args) {
  if (args.empty()) return true;
  const auto& v = args.front().value;
  if (const auto* i = std::get_if<int32_t>(&v)) return *i > 0;
  if (const auto* f = std::get_if<float>(&v)) return *f > 0;
  if (std::holds_alternative<std::string>(v)) return true;
  // Bool is the one alternative left, so the get cannot meet another type. An empty string already
  // counted as on above, while 0 and negative numbers did not.
  return std::get<bool>(v);
}

namespace {
using namespace sched_read;

const char* const kExpected = "adjacently tagged enum OscArg";

CueOscArg convert(const std::string& tag, const Json& value) {
  if (tag == "int") {
    // A number written as 1.0 is refused here, even though its value is whole.
    if (value.is_number_float() || !value.is_number()) invalid_type(value, "i32");
    // Unsigned values are compared unsigned: 18446744073709551615 read as int64_t would become -1
    // and pass the range test.
    if (value.is_number_unsigned() ? value.get<uint64_t>() > 2147483647ULL
                                   : (value.get<int64_t>() < -2147483648LL || value.get<int64_t>() > 2147483647LL))
      invalid_value(value, "i32");
    return osc_int(static_cast<int32_t>(value.get<int64_t>()));
  }
  if (tag == "float") {
    // Whole numbers are accepted too, so 1 becomes 1.0f; the double is then narrowed to float
    // precision.
    if (!value.is_number()) invalid_type(value, "f32");
    return osc_float(static_cast<float>(value.get<double>()));
  }
  if (tag == "string") return osc_str(text(value));
  // tag_of lets four tags through, so what remains here is "bool".
  return CueOscArg{boolean(value)};
}

std::string tag_of(const Json& v, std::string_view kind_expected) {
  if (!v.is_string()) invalid_type(v, kind_expected);
  const std::string tag = v.get<std::string>();
  if (tag != "int" && tag != "float" && tag != "string" && tag != "bool")
    throw ArgError("unknown variant `" + tag + "`, expected one of `int`, `float`, `string`, `bool`");
  return tag;
}

CueOscArg read_arg(const Json& v) {
  if (v.is_array()) {
    if (v.size() < 2) invalid_length(v.size(), kExpected);
    if (v.size() > 2) invalid_length(v.size(), "fewer elements in array");
    return convert(tag_of(v[0], "variant identifier"), v[1]);
  }
  if (!v.is_object()) invalid_type(v, kExpected);
  // The type is checked before the value is looked up, so an object lacking both reports the
  // missing type. Other keys are ignored, whereas a third array element is an error.
  auto type = v.find("type");
  if (type == v.end()) throw ArgError("missing field `type`");
  const std::string tag = tag_of(*type, "string or map");
  auto value = v.find("value");
  if (value == v.end()) throw ArgError("missing field `value`");
  return convert(tag, *value);
}
}  // namespace

std::vector<CueOscArg> read_osc_args(const Json& v) { return list<CueOscArg>(v, read_arg); }

}  // namespace ksrn

namespace ksrn {

namespace {
std::atomic<bool> g_feedback_tracking{false};
}

void cue_send_osc(const std::string&, uint16_t, const std::string&, const std::vector<CueOscArg>&) {}
void cue_set_feedback_tracking(bool on) { g_feedback_tracking.store(on); }
bool cue_record_mode_on() { return false; }

}  // namespace ksrn
