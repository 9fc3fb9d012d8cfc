// The schedule and patch readers: defaults, clamps and the exact first failure of a bad document.
#include <gtest/gtest.h>

#include "app/command.h"
#include "cues/installed.h"
#include "cues/schedule_reader.h"

namespace ksrn {
namespace {

// Parses the text, feeds it to read_schedule and reduces the outcome to one string: "not json",
// the text of the ArgError, or "ok". The failure table compares that string exactly, so the
// wording of a reader error is part of what is tested. The tests after it read good documents and
// check the fields, put out-of-range limits through prepare_schedule, and treat the patch reader
// the same way through a second helper, patch_error. The last one asks only that extreme input
// ends in a schedule or in an ArgError.
std::string read_error(const std::string& text) {
  auto doc = parse_json(text);
  // Kept apart from reader errors: a table row with a JSON typo shows up as "not json", not as a
  // puzzling reader message.
  if (!doc) return "not json";
  try {
    // The schedule itself is dropped, as only a throw matters here. An exception of another type
    // is not caught below and fails the running test.
    read_schedule(*doc);
  } catch (const ArgError& e) {
    return e.what();
  }
  return "ok";
}

struct BadDoc {
  const char* doc;
  const char* error;
};

// Objects and arrays are both accepted for the structs, and they fail differently: an object names
// the missing key, an array reports its length. The count in "with 6 elements" is the full number
// of fields, not the minimum; a clip of two elements is read in the next test. Numeric limits are
// tried one step outside: 65536 for u16, 4294967296 for u32, 9223372036854775808 for i64. A whole
// number written as 12.0 still counts as floating point and is refused.
TEST(ScheduleReader, FirstFailureText) {
  // When several required fields are absent, only one is named: a clip without id and frame
  // reports `id`, a hold without frame and dur reports `frame`.
  const BadDoc cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Schedule"},
      {R"({"folders": {}})", "invalid type: map, expected a sequence"},
      {R"({"folders": ["a"]})", "invalid type: string \"a\", expected struct SchedFolder"},
      {R"({"folders": [{}]})", "missing field `id`"},
      {R"({"folders": [[]]})", "invalid length 0, expected struct SchedFolder with 6 elements"},
      {R"({"catchUp": 75.0})", "invalid type: floating point `75.0`, expected i64"},
      {R"({"catchUp": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"seq": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"preferred": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"internalFolder": 3})", "invalid type: integer `3`, expected a string"},
      {R"([[], [], 10, 1, 1, "", null, "", 0, [], 1])", "invalid length 11, expected fewer elements in array"},
      // Keys are walked in byte order: "dur" fails before "frame".
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1.5, "dur": "x"}]}]})",
       "invalid type: string \"x\", expected i64"},
      {R"({"folders": [{"id": "f", "clips": [{}]}]})", "missing field `id`"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c"}]}]})", "missing field `frame`"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 12.0}]}]})",
       "invalid type: floating point `12.0`, expected i64"},
      {R"({"folders": [{"id": "f", "clips": [["c1"]]}]})", "invalid length 1, expected struct SchedClip with 6 elements"},
      {R"({"folders": [{"id": "f", "clips": [["c", 1, 1, [], false, 0, 9]]}]})",
       "invalid length 7, expected fewer elements in array"},
      {R"({"folders": [{"id": "f", "clips": [3]}]})", "invalid type: integer `3`, expected struct SchedClip"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1, "strict": null}]}]})",
       "invalid type: null, expected a boolean"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1, "msgs": null}]}]})",
       "invalid type: null, expected a sequence"},
      {R"({"folders": [{"id": "f", "holds": [{"id": "h", "frame": 1}]}]})", "missing field `dur`"},
      {R"({"folders": [{"id": "f", "holds": [{"id": "h"}]}]})", "missing field `frame`"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1, "msgs": [{"host": "h", "port": 65536, "address": "/a"}]}]}]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1, "msgs": [{"host": "h", "port": null, "address": "/a"}]}]}]})",
       "invalid type: null, expected u16"},
      {R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1, "msgs": [{"host": "h", "port": 1, "address": "/a", "args": [{"type": "Int", "value": 1}]}]}]}]})",
       "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"folders": [{"id": "f", "ramps": [{"id": "r", "frame": 1, "dur": 2}]}]})", "missing field `address`"},
      {R"({"folders": [{"id": "f", "ramps": [{"id": "r", "frame": 1, "dur": 2, "address": "/a", "min": null}]}]})",
       "invalid type: null, expected f64"},
      {R"({"folders": [{"id": "f", "ramps": [{"id": "r", "frame": 1, "dur": 2, "address": "/a", "kf": [{"t": 1}]}]}]})",
       "missing field `v`"},
      {R"({"folders": [{"id": "f", "ramps": [{"id": "r", "frame": 1, "dur": 2, "address": "/a", "kf": [[0.5]]}]}]})",
       "invalid length 1, expected struct Kf with 2 elements"},
      {R"({"folders": [{"id": "f", "follows": [{"id": "a", "frame": 0, "dur": 10, "layer": 1}]}]})", "missing field `clip`"},
      {R"({"folders": [{"id": "f", "follows": [{"id": "a", "dur": 10, "layer": 1}]}]})", "missing field `frame`"},
      {R"({"folders": [{"id": "f", "follows": [{"id": "a", "frame": 0, "dur": 10, "layer": -1, "clip": 1}]}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"folders": [{"id": "f", "follows": [{"id": "a", "frame": 0, "dur": 10, "layer": 4294967296, "clip": 1}]}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"folders": [{"id": "f", "follows": [{"id": "a", "frame": 0, "dur": 10, "layer": 1, "clip": 1, "fps": null}]}]})",
       "invalid type: null, expected f64"},
      {R"({"folders": [{"id": "f", "follows": [["a", 0, 10, 1]]}]})",
       "invalid length 4, expected struct SchedFollow with 18 elements"},
  };
  // EXPECT, not ASSERT, lets the remaining rows run after a mismatch; the document is printed to
  // identify the row.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.doc), c.error) << c.doc;
}

// Covers absent keys, structs given as arrays by position, and both forms mixed in one document.
TEST(ScheduleReader, DefaultsAndPositionalForms) {
  Schedule s = read_schedule(Json::object());
  EXPECT_TRUE(s.folders.empty());
  EXPECT_EQ(s.catchUp, 75);
  EXPECT_EQ(s.maxLate, 250);
  EXPECT_EQ(s.strictTol, 5);
  EXPECT_FALSE(s.internalFolder);
  EXPECT_EQ(s.seq, 0u);

  // The third position is catchUp. Positions left off the end take the same defaults as absent
  // keys, so maxLate stays 250.
  s = read_schedule(*parse_json(R"([[], [], 10])"));
  EXPECT_EQ(s.catchUp, 10);
  EXPECT_EQ(s.maxLate, 250);

  // The seq here is the largest uint64_t, 2^64 - 1, which a signed or floating point step on the
  // way would not preserve. The unknown key "note" is skipped without an error.
  s = read_schedule(*parse_json(R"({"internalFolder": "", "seq": 18446744073709551615,
      "folders": [["a"], ["b", 30], {"id": "c", "note": 1, "clips": [["c1", 120]]}]})"));
  ASSERT_TRUE(s.internalFolder);
  EXPECT_EQ(*s.internalFolder, "");
  EXPECT_EQ(s.seq, 18446744073709551615ull);
  EXPECT_EQ(s.folders[0].id, "a");
  // The second position of a folder is its offset; the folder before it shows that an id alone is
  // enough.
  EXPECT_EQ(s.folders[1].offset, 30);
  // This reference points into s and is dead once s is assigned again below, so check the clip
  // before that.
  const SchedClip& c = s.folders[2].clips[0];
  EXPECT_EQ(c.frame, 120);
  EXPECT_EQ(c.dur, 1);
  EXPECT_FALSE(c.strict);

  // Five elements are enough for a follow, while the four in the failure table are not: clip, the
  // fifth, is the last required one. The other thirteen of the 18 fall back to defaults, among
  // them fps and exact.
  s = read_schedule(*parse_json(R"({"folders": [{"id": "f", "follows": [["a", 0, 10, 1, 2]]}]})"));
  const SchedFollow& f = s.folders[0].follows[0];
  EXPECT_EQ(f.fps, 25);
  EXPECT_TRUE(f.exact);
  EXPECT_EQ(f.clip, 2u);
}

// The fields are set by hand, so prepare_schedule alone does the clamping: catchUp to 0..7200,
// maxLate to 1..72000, strictTol to 0..120. The lower bound of maxLate is 1, so a 0 becomes 1. The
// INT64 extremes must land on the bounds too.
TEST(ScheduleReader, ClampsApplyAtInstall) {
  struct Case {
    // Three inputs followed by the three expected results in the same order; all have one type, so
    // the compiler will not notice a swap.
    int64_t catch_up, max_late, strict_tol, want_catch_up, want_max_late, want_strict_tol;
  };
  const Case cases[] = {{-5, 0, 500, 0, 1, 120},
                        {10000, 100000, -1, 7200, 72000, 0},
                        {INT64_MIN, INT64_MIN, INT64_MAX, 0, 1, 120}};
  for (const auto& c : cases) {
    Schedule s;
    s.catchUp = c.catch_up;
    s.maxLate = c.max_late;
    s.strictTol = c.strict_tol;
    prepare_schedule(s);
    EXPECT_EQ(s.catchUp, c.want_catch_up);
    EXPECT_EQ(s.maxLate, c.want_max_late);
    EXPECT_EQ(s.strictTol, c.want_strict_tol);
  }
}

std::string patch_error(const std::string& text) {
  try {
    // The parse result is dereferenced unchecked, so the text passed in must be valid JSON.
    read_sched_patch(*parse_json(text));
  } catch (const ArgError& e) {
    return e.what();
  }
  return "ok";
}

// Required fields are reported in the order gen, base, seq. In array form the first three of the
// 11 elements are enough, and two are not.
TEST(PatchReader, FirstFailureText) {
  EXPECT_EQ(patch_error("{}"), "missing field `gen`");
  EXPECT_EQ(patch_error(R"({"gen": "g", "base": 1})"), "missing field `seq`");
  EXPECT_EQ(patch_error(R"({"gen": "g", "base": -1, "seq": 1})"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(patch_error(R"(["g", 1])"), "invalid length 2, expected struct SchedPatch with 11 elements");
  EXPECT_EQ(patch_error(R"(["g", 1, 2])"), "ok");
  EXPECT_EQ(patch_error(R"(5)"), "invalid type: integer `5`, expected struct SchedPatch");
  EXPECT_EQ(patch_error(R"({"gen": "g", "base": 1, "seq": 2, "folders": [5]})"),
            "invalid type: integer `5`, expected struct FolderPatch");
  EXPECT_EQ(patch_error(R"({"gen": "g", "base": 1, "seq": 2, "folders": [[]]})"),
            "invalid length 0, expected struct FolderPatch with 7 elements");
  EXPECT_EQ(patch_error(R"({"gen": "g", "base": 1, "seq": 2, "mode": null})"), "invalid type: null, expected a string");
  // A null is accepted for internalFolder, although the same null for mode, one line up, is an
  // error.
  EXPECT_EQ(patch_error(R"({"gen": "g", "base": 1, "seq": 2, "internalFolder": null})"), "ok");
}

// Any JSON: a text or a schedule, never a crash (huge numbers, negative frames, deep nesting in ignored keys).
TEST(ScheduleReader, HostileDocumentsReadOrFail) {
  // The first document has a frame and a duration whose sum does not fit int64_t. In the third,
  // 1e400 is beyond the range of a double. The last combines a negative duration with a keyframe
  // given by position.
  const char* docs[] = {
      R"({"folders": [{"id": "f", "offset": -9223372036854775808, "clips": [{"id": "c", "frame": 9223372036854775807, "dur": 9223372036854775807}]}]})",
      R"({"folders": [{"id": "f", "note": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]}]})",
      R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 1e400}]}]})",
      R"({"folders": [{"id": "f", "ramps": [{"id": "r", "frame": -5, "dur": -5, "address": "/a", "kf": [[1e308, -1e308]]}]}]})",
  };
  // Nothing is compared: the test fails only on a crash or on an exception other than ArgError.
  // Documents that read are also prepared, so arithmetic on the extreme values is covered as well.
  for (const char* d : docs) {
    auto doc = parse_json(d);
    if (!doc) continue;
    try {
      Schedule s = read_schedule(*doc);
      prepare_schedule(s);
    } catch (const ArgError&) {
    }
  }
}

}  // namespace
}  // namespace ksrn
