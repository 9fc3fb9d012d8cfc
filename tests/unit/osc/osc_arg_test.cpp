// The JSON reader of OSC arguments (exact failure texts) and the text form the backup keys compare.
#include <gtest/gtest.h>

#include <cmath>

#include "osc/osc_arg.h"

namespace ksrn {
namespace {

// Runs the reader, the writer and the text form of OscArg over tables of inputs and expected
// results. read_error turns a thrown ArgError into its message, so that failures can be compared
// as plain strings; an input that reads without error gives "<read>", which matches none of the
// expected texts. Accepted inputs are compared as values, and a small list test shows that
// conversion is all or nothing. The tests share no state and can run in any order.
std::string read_error(const std::string& json) {
  try {
    // The parse result is dereferenced at once, so json has to be well-formed. The tables test
    // what the reader makes of valid JSON, not the parser.
    read_osc_arg(*parse_json(json));
  } catch (const ArgError& e) {
    // ArgError alone is turned into text. An exception of another kind leaves the function and
    // fails the test instead of passing for an expected message.
    return e.what();
  }
  return "<read>";
}

// Beyond the plain form, the table pins these rules: the order of the keys is free, an unknown key
// such as "note" is ignored, a two-element array stands for type and value, and of two "type" keys
// the last one counts. A float may be written as an integer and is rounded to 32 bits: 16777217 is
// 2^24 + 1, which a float cannot hold, so it reads as 16777216.
TEST(OscArgRead, AcceptedForms) {
  struct Case {
    const char* json;
    OscArg expected;
  } cases[] = {
      {R"({"value": 5, "type": "int"})", OscArg::Int(5)},
      {R"({"type": "int", "value": -2147483648})", OscArg::Int(INT32_MIN)},
      {R"({"type": "int", "value": 2147483647})", OscArg::Int(INT32_MAX)},
      {R"({"type": "float", "value": 3})", OscArg::Float(3.0f)},
      {R"({"type": "float", "value": 16777217})", OscArg::Float(16777216.0f)},
      {R"({"type": "float", "value": 0.1})", OscArg::Float(0.1f)},
      {R"({"type": "float", "value": -3.4028235e38})", OscArg::Float(-3.4028235e38f)},
      {R"({"type": "string", "value": ""})", OscArg::Str("")},
      {R"({"type": "string", "value": "x", "note": 1})", OscArg::Str("x")},
      {R"({"type": "bool", "value": false})", OscArg::Bool(false)},
      {R"(["int", 7])", OscArg::Int(7)},
      {R"({"type": "string", "type": "int", "value": 1})", OscArg::Int(1)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_osc_arg(*parse_json(c.json)), c.expected) << c.json;
}

TEST(OscArgRead, BeyondFloatRangeIsInfinite) {
  for (const char* json : {R"({"type": "float", "value": 1e39})", R"({"type": "float", "value": 3.4028236e38})"}) {
    const OscArg a = read_osc_arg(*parse_json(json));
    EXPECT_TRUE(std::isinf(std::get<float>(a.value))) << json;
  }
  // Just below the halfway point to 2^128 rounds down to the largest float.
  EXPECT_EQ(read_osc_arg(*parse_json(R"({"type": "float", "value": 3.40282356e38})")), OscArg::Float(FLT_MAX));
}

// The whole message is compared, so a change in wording or quoting breaks a row. Type names match
// exactly: "Int" and " int" are both unknown. A missing type is reported before a missing value,
// as {} shows. Numbers are printed from their parsed value and not from the source, so 5e0 appears
// as 5.0. The object and array forms word a non-string type differently.
TEST(OscArgRead, FailureTexts) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"(5)", "invalid type: integer `5`, expected adjacently tagged enum OscArg"},
      {R"("int")", "invalid type: string \"int\", expected adjacently tagged enum OscArg"},
      {R"(null)", "invalid type: null, expected adjacently tagged enum OscArg"},
      {R"({})", "missing field `type`"},
      {R"({"value": 1})", "missing field `type`"},
      {R"({"type": "string"})", "missing field `value`"},
      {R"({"type": "Int", "value": 1})", "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"type": " int", "value": 1})", "unknown variant ` int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"type": 3, "value": 1})", "invalid type: integer `3`, expected string or map"},
      {R"({"type": "int", "value": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"type": "int", "value": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"type": "int", "value": 1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"type": "int", "value": 5e0})", "invalid type: floating point `5.0`, expected i32"},
      {R"({"type": "int", "value": "1"})", "invalid type: string \"1\", expected i32"},
      {R"({"type": "float", "value": "0.5"})", "invalid type: string \"0.5\", expected f32"},
      {R"({"type": "float", "value": null})", "invalid type: null, expected f32"},
      {R"({"type": "string", "value": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"type": "bool", "value": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type": "bool", "value": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"([])", "invalid length 0, expected adjacently tagged enum OscArg"},
      {R"(["int"])", "invalid length 1, expected adjacently tagged enum OscArg"},
      {R"(["int", 1, 2])", "invalid length 3, expected fewer elements in array"},
      {R"([1, 1])", "invalid type: integer `1`, expected variant identifier"},
      {R"(["Float", 1])", "unknown variant `Float`, expected one of `int`, `float`, `string`, `bool`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

// The third element gives a boolean the value 0, and the two good elements before it do not rescue
// the list. A single argument object is refused too, not wrapped into a list of one.
TEST(OscArgRead, OneBadElementFailsTheList) {
  const Json list = *parse_json(R"([{"type":"int","value":1},{"type":"bool","value":true},{"type":"bool","value":0}])");
  EXPECT_THROW(ArgConverter<std::vector<OscArg>>::convert(list), ArgError);
  EXPECT_THROW(ArgConverter<std::vector<OscArg>>::convert(*parse_json(R"({"type":"int","value":1})")), ArgError);
}

// Each finite value has to survive writing and reading. The float 0.1f is written as 0.1, not with
// the longer digits of its double value. NaN has no JSON number and is written as null, which the
// reader refuses for a float, so it does not make the round trip.
TEST(OscArgJson, WritesTheReadForm) {
  const std::vector<OscArg> args{OscArg::Int(-3), OscArg::Float(0.1f), OscArg::Str("a"), OscArg::Bool(true)};
  for (const OscArg& a : args) EXPECT_EQ(read_osc_arg(osc_arg_to_json(a)), a);
  EXPECT_EQ(osc_arg_to_json(OscArg::Float(0.1f)).dump(), R"({"type":"float","value":0.1})");
  EXPECT_EQ(osc_arg_to_json(OscArg::Float(NAN)).dump(), R"({"type":"float","value":null})");
}

// Floats always show a fraction or an exponent, which keeps Float(1.0) apart from an integer.
// Plain digits are used for 1e15 and 0.0001, an exponent for 1e16 and 1.5e-5. Zero keeps its sign,
// so 0.0 and -0.0 give different texts. Quotes, backslashes, tabs, carriage returns and newlines
// in strings are escaped.
TEST(OscArgsText, Table) {
  struct Case {
    std::vector<OscArg> args;
    const char* text;
  } cases[] = {
      {{}, "[]"},
      {{OscArg::Int(1), OscArg::Float(0.25f), OscArg::Str("a b"), OscArg::Bool(false)},
       "[Int(1), Float(0.25), Str(\"a b\"), Bool(false)]"},
      {{OscArg::Int(-7)}, "[Int(-7)]"},
      {{OscArg::Float(1.0f)}, "[Float(1.0)]"},
      {{OscArg::Float(0.1f)}, "[Float(0.1)]"},
      {{OscArg::Float(123.25f)}, "[Float(123.25)]"},
      {{OscArg::Float(0.0f)}, "[Float(0.0)]"},
      {{OscArg::Float(-0.0f)}, "[Float(-0.0)]"},
      {{OscArg::Float(1e16f)}, "[Float(1e16)]"},
      {{OscArg::Float(1.5e-5f)}, "[Float(1.5e-5)]"},
      {{OscArg::Float(-2.5e20f)}, "[Float(-2.5e20)]"},
      {{OscArg::Float(1e15f)}, "[Float(1000000000000000.0)]"},
      {{OscArg::Float(0.0001f)}, "[Float(0.0001)]"},
      {{OscArg::Float(16777216.0f)}, "[Float(16777216.0)]"},
      {{OscArg::Float(NAN)}, "[Float(NaN)]"},
      {{OscArg::Float(INFINITY), OscArg::Float(-INFINITY)}, "[Float(inf), Float(-inf)]"},
      {{OscArg::Str("q\"b\\t\tr\rn\n")}, "[Str(\"q\\\"b\\\\t\\tr\\rn\\n\")]"},
      {{OscArg::Bool(true)}, "[Bool(true)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(osc_args_text(c.args), c.text);
}

}  // namespace
}  // namespace ksrn
