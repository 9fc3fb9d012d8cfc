// The engine played as a show plays it: tables of step patterns, frame rates, folder offsets and jumps,
// each asserting the invariants a performer relies on: every cue exactly once, on its frame, none doubled,
// none missed.
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "cue_fixture.h"

namespace ksrn::test {
namespace {

// A folder of one-frame clips on every 7th frame from 14 to 14 + 7*59, ids "c<frame>", and clips of 20
// frames on every 21st frame from 17, ids "L<frame>".
Json show_doc(int64_t offset, int64_t catch_up = 75, int64_t max_late = 250) {
  Json clips = Json::array();
  for (int64_t f = 14; f < 14 + 7 * 60; f += 7) clips.push_back(clip("c" + std::to_string(f), f));
  for (int64_t f = 17; f < 14 + 7 * 60; f += 21) clips.push_back(clip("L" + std::to_string(f), f, 20));
  return Json{{"folders", Json::array({Json{{"id", "F"}, {"offset", offset}, {"clips", clips}}})},
              {"catchUp", catch_up},
              {"maxLate", max_late},
              {"mode", "ltc"}};
}

class Sweep : public CueTest {
 protected:
  // Steps the engine at an LTC position (absolute frames); records at which folder frame each clip fired.
  void step(const Schedule& s, double pos, bool jump = false) {
    const size_t before = sent.size();
    auto report = ltc_cue_step(state, s, jump, clock.now(), true, pos, 1.0, pos);
    const int64_t frame = report ? report->frame : 0;
    for (size_t i = before; i < sent.size(); ++i) {
      fires[sent[i].msg.address.substr(1)].push_back(frame);
      cue_frames[sent[i].msg.address.substr(1)] = sent[i].cue_frame;
    }
  }
  CueEngineState state;
  std::map<std::string, std::vector<int64_t>> fires;
  std::map<std::string, std::optional<int64_t>> cue_frames;
};

struct Pattern {
  const char* name;
  double fps;
  double samples_per_step;  // audio buffer length at 48 kHz: each buffer is one engine step
  int jitter_every;         // every n-th step repeats a position 1..2 frames back (0: never)
};

// Played straight through: each clip once, at the first step that reached its frame, with its own cue
// frame (absolute) handed to the gate.
TEST_F(Sweep, PlayThroughFiresEachClipOnceOnItsFrame) {
  const Pattern patterns[] = {
      {"24fps 256", 24, 256, 0},     {"25fps 512", 25, 512, 0},  {"29.97 1024", 29.97, 1024, 0},
      {"30fps 2048", 30, 2048, 0},   {"50fps 480", 50, 480, 0},  {"60fps 4096", 60, 4096, 0},
      {"25fps jitter", 25, 512, 5},  {"30 late thread", 30, 9000, 3},
  };
  for (int64_t offset : {0, 1000, -40}) {
    for (const auto& p : patterns) {
      SCOPED_TRACE(std::string(p.name) + " offset " + std::to_string(offset));
      fires.clear();
      cue_frames.clear();
      sent.clear();
      state = CueEngineState{};
      const Schedule s = schedule(show_doc(offset));
      const int64_t base = std::max<int64_t>(offset, 0);
      std::vector<int64_t> stepped;
      const double frames_per_step = p.samples_per_step / 48000.0 * p.fps;
      int n = 0;
      for (double rel = 0; rel < 14 + 7 * 60 + 5; rel += frames_per_step, ++n) {
        double pos = base + rel;
        if (p.jitter_every && n % p.jitter_every == 0 && rel > 3) pos -= 1 + n % 2;  // LTC wobble
        clock.advance(std::chrono::microseconds(static_cast<int64_t>(p.samples_per_step / 48.0 * 1000)));
        step(s, pos);
        stepped.push_back(static_cast<int64_t>(std::floor(pos - base + 0.000001)));
      }
      std::vector<std::pair<std::string, int64_t>> clips;
      for (int64_t f = 14; f < 14 + 7 * 60; f += 7) clips.emplace_back("c" + std::to_string(f), f);
      for (int64_t f = 17; f < 14 + 7 * 60; f += 21) clips.emplace_back("L" + std::to_string(f), f);
      for (const auto& [id, f] : clips) {
        ASSERT_EQ(fires[id].size(), 1u) << id;
        // The first stepped frame at or past the clip's frame.
        int64_t due = -1;
        for (int64_t s_frame : stepped)
          if (s_frame >= f) {
            due = s_frame;
            break;
          }
        EXPECT_EQ(fires[id][0], due) << id;
        EXPECT_EQ(cue_frames[id], f + base) << id;
      }
    }
  }
}

struct Jump {
  const char* name;
  int64_t from;  // folder frame played up to (every frame)
  int64_t to;    // frame landed on
  bool flagged;  // the reader confirmed a discontinuity
};

// A jump fires the clips passed within the catch-up allowance (once), never the ones further back, and
// the clips after it once each as play goes on; a rewind re-fires what it passes again.
TEST_F(Sweep, JumpsCatchUpOnlyTheAllowanceAndNeverDouble) {
  const int64_t catch_up = 30, max_late = 50;
  const Jump jumps[] = {
      {"small forward step", 100, 140, false}, {"forward beyond maxLate", 100, 300, false},
      {"flagged short jump", 100, 120, true},  {"rewind", 300, 100, false},
      {"jitter back 2", 200, 198, false},      {"rewind 3", 200, 197, false},
  };
  for (int64_t offset : {0, 500}) {
    for (const auto& j : jumps) {
      SCOPED_TRACE(std::string(j.name) + " offset " + std::to_string(offset));
      fires.clear();
      sent.clear();
      state = CueEngineState{};
      const Schedule s = schedule(show_doc(offset, catch_up, max_late));
      for (int64_t f = 0; f <= j.from; ++f) step(s, static_cast<double>(offset + f));
      const auto before = fires;
      step(s, static_cast<double>(offset + j.to), j.flagged);
      for (int64_t f = 14; f < 14 + 7 * 60; f += 7) {
        const std::string id = "c" + std::to_string(f);
        const size_t had = before.count(id) ? before.at(id).size() : 0;
        const size_t now = fires.count(id) ? fires.at(id).size() : 0;
        bool expect_fire = false;
        const bool jumped = j.flagged || j.to - j.from > max_late;
        if (j.to > j.from && !jumped) expect_fire = f > j.from && f <= j.to;                    // ordinary step
        if (j.to > j.from && jumped) expect_fire = f > std::max(j.to - catch_up, j.from) && f <= j.to;  // jump
        if (j.to < j.from - 2) expect_fire = f > j.to - catch_up && f <= j.to;                 // rewind: like a first step
        EXPECT_EQ(now - had, expect_fire ? 1u : 0u) << id;
      }
      // Playing on from the landing frame fires every later clip exactly once more.
      const auto landed = fires;
      for (int64_t f = j.to + 1; f <= j.to + 60; ++f) step(s, static_cast<double>(offset + f));
      for (int64_t f = 14; f < 14 + 7 * 60; f += 7) {
        const std::string id = "c" + std::to_string(f);
        const size_t a = landed.count(id) ? landed.at(id).size() : 0;
        const size_t b = fires.count(id) ? fires.at(id).size() : 0;
        EXPECT_EQ(b - a, (f > std::max(j.to, j.from) && f <= j.to + 60) || (f > j.to && f <= j.to + 60 && j.to < j.from - 2) ? 1u : 0u) << id;
      }
    }
  }
}

// Random walks with every kind of step: a clip fires a second time only after the playhead went back
// more than two frames (a rewind, which re-fires what it lands on) in between; moving forward, however
// irregularly, never doubles a cue.
TEST_F(Sweep, RandomWalksDoubleOnlyAfterARewind) {
  const Schedule s = schedule(show_doc(0, 40, 60));
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    state = CueEngineState{};
    sent.clear();
    int64_t pos = 0, last = -1000, rewinds = 0;
    std::map<std::string, int64_t> rewinds_at_fire;
    std::set<std::string> left_span;  // fired clips the playhead has since been evaluated outside of
    for (int n = 0; n < 3000; ++n) {
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 6) pos += rng() % 3;
      else if (kind < 8) pos -= rng() % 3;
      else if (kind == 8) pos += rng() % 200;
      else pos -= rng() % 200;
      pos = std::clamp<int64_t>(pos, -10, 500);
      const bool evaluated = !(pos >= 0 && pos <= last && pos >= last - 2);
      if (pos < 0 || pos < last - 2) {
        ++rewinds;
        last = pos;
      } else if (pos > last) {
        last = pos;
      }
      if (evaluated)
        for (const auto& [id, r] : rewinds_at_fire) {
          const int64_t f = std::stoll(id.substr(1));
          if (pos < f || pos >= f + (id[0] == 'L' ? 20 : 1)) left_span.insert(id);
        }
      const size_t before = sent.size();
      ltc_cue_step(state, s, false, clock.now(), false, static_cast<double>(pos), 1.0, 0);
      for (size_t i = before; i < sent.size(); ++i) {
        const std::string id = sent[i].msg.address.substr(1);
        auto it = rewinds_at_fire.find(id);
        if (it != rewinds_at_fire.end()) {
          EXPECT_TRUE(rewinds > it->second || left_span.count(id)) << id << " doubled at step " << n;
        }
        rewinds_at_fire[id] = rewinds;
        left_span.erase(id);
      }
    }
  }
}

}  // namespace
}  // namespace ksrn::test
