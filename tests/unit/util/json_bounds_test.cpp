// Every JSON text from outside is read within a nesting and a value bound: writing a value out and copying
// it recurse per level, so a deep text that the reader took would end the process later.
#include <gtest/gtest.h>

#include "util/json.h"
#include "util/json_limits.h"
#include "util/json_strict.h"
#include "support/best_time.h"

namespace ksrn {
namespace {

std::string nested(size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonBounds, NestingPastTheBoundIsRefusedByEveryReader) {
  const struct {
    std::string_view open, inner, close;
  } shapes[] = {{"[", "", "]"}, {"{\"a\":", "1", "}"}, {"[{\"k\":", "1", "}]"}};
  for (const auto& s : shapes) {
    const size_t per = s.open == "[{\"k\":" ? 2 : 1;  // levels per repetition
    const std::string at_bound = nested(kMaxJsonDepth / per, s.open, s.inner, s.close);
    const std::string past = nested(kMaxJsonDepth / per + 1, s.open, s.inner, s.close);
    const std::string hostile = nested(100'000, s.open, s.inner, s.close);
    EXPECT_TRUE(parse_json(at_bound)) << s.open;
    EXPECT_TRUE(parse_json_strict(at_bound)) << s.open;
    EXPECT_EQ(json_error_text(at_bound), "");
    for (const std::string* text : {&past, &hostile}) {
      EXPECT_FALSE(parse_json(*text)) << s.open;
      EXPECT_FALSE(parse_json_strict(*text)) << s.open;
      EXPECT_EQ(json_error_text(*text), "nesting deeper than 64 levels");
      EXPECT_TRUE(parse_json_bounded<nlohmann::json>(text->data(), text->data() + text->size()).is_discarded());
    }
  }
  // The bound counts open levels, not containers: many shallow ones side by side are fine.
  std::string wide = "[";
  for (int i = 0; i < 10'000; ++i) wide += "[[]],";
  wide += "1]";
  EXPECT_TRUE(parse_json(wide));
}

TEST(JsonBounds, ValueCountPastTheBoundIsRefused) {
  const auto array_of = [](size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
    return s + "]";
  };
  const std::string at_bound = array_of(kMaxJsonValues - 1);  // the array itself is a value
  const std::string past = array_of(kMaxJsonValues);
  EXPECT_TRUE(parse_json(at_bound));
  EXPECT_TRUE(parse_json_strict(at_bound));
  EXPECT_FALSE(parse_json(past));
  EXPECT_FALSE(parse_json_strict(past));
  EXPECT_EQ(json_error_text(past), "more than 2000000 values");
}

// Any process or LAN host hands the program JSON (a tempo body, a leader's show answer, a heartbeat): an
// object of many keys must cost what an array of as many values costs, not a scan of the keys per key.
TEST(JsonBounds, ManyKeysReadInLinearTime) {
  constexpr size_t n = 30'000;
  std::string object = "{", array = "[";
  for (size_t i = 0; i < n; ++i) {
    const std::string k = "\"key" + std::to_string(i) + "\"";
    object += (i ? "," : "") + k + ":" + std::to_string(i);
    array += (i ? "," : "") + k + "," + std::to_string(i);
  }
  object += "}";
  array += "]";
  using test::best_time;
  std::optional<Json> read;
  const auto array_time = best_time([&] { ASSERT_TRUE(parse_json(array)); });
  const auto object_time = best_time([&] { read = parse_json(object); });
  const auto strict_time = best_time([&] { ASSERT_TRUE(parse_json_strict(object)); });
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), n);
  EXPECT_EQ(read->begin().key(), "key0");
  EXPECT_EQ((*read)["key29999"], 29999);
  // A scan per key makes this a thousand times the array's time; a linear reader stays within a few.
  EXPECT_LT(object_time, array_time * 20) << "object " << object_time.count() << " array " << array_time.count();
  EXPECT_LT(strict_time, array_time * 20) << "strict " << strict_time.count() << " array " << array_time.count();
}

// Of a key given twice the last value counts, at the first one's place; the strict reader names the object,
// in small objects and in those whose keys are looked up through a hashed index alike.
TEST(JsonBounds, DuplicateKeysKeepTheFirstPlaceAndTheLastValue) {
  for (const size_t keys : {size_t(3), size_t(100)}) {
    std::string text = "{\"outer\":{";
    for (size_t i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k1\":\"again\"},\"z\":[1,{\"a\":1,\"a\":2}]}";
    const auto plain = parse_json(text);
    const auto strict = parse_json_strict(text);
    ASSERT_TRUE(plain && strict) << keys;
    for (const Json* v : {&*plain, &strict->value}) {
      const Json& outer = (*v)["outer"];
      EXPECT_EQ(outer.size(), keys) << keys;
      EXPECT_EQ(std::next(outer.begin()).key(), "k1") << keys;
      EXPECT_EQ(outer["k1"], "again") << keys;
      EXPECT_EQ((*v)["z"][1]["a"], 2) << keys;
    }
    EXPECT_TRUE(strict->duplicate_at({"outer"})) << keys;
    EXPECT_TRUE(strict->duplicate_at({"z", "1"})) << keys;
    EXPECT_FALSE(strict->duplicate_at({})) << keys;
  }
}

// The reader's own words about a text that is no JSON quote the bytes it stopped at; the text is valid UTF-8
// however bad those bytes were.
TEST(JsonBounds, ErrorTextsAreValidUtf8) {
  const std::string bad = "{\"sh\":\"1\",\"light\":\"\xff\"}";
  const std::string why = json_error_text(bad);
  EXPECT_NE(why.find("syntax error"), std::string::npos) << why;
  EXPECT_NE(why.find("\xef\xbf\xbd"), std::string::npos) << why;
  EXPECT_EQ(json_error_text("{\"a\":1}"), "");
}

}  // namespace
}  // namespace ksrn
