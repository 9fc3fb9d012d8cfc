#pragma once
// Positioning of one live follow within a pass of the follow evaluation: park in the end margin, re-enter
// from the end, start or resume, scrub while off speed, correct drift, the one-second keep-alive.
// Also the small message rules the follow evaluation shares with it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cues/engine_state.h"
#include "cues/folder_index.h"
#include "cues/schedule.h"

namespace ksrn {

void send_follow_messages(const std::vector<SchedMsg>& msgs);
// Sends a list built for this send only; its storage goes to the next list built (spare_messages.h).
void send_follow_messages(std::vector<SchedMsg>&& msgs);
// A state about to be erased lends the storage of its message lists to the next lists built.
void drop_state_messages(FollowState& fs);

// Rewrites the float (position) arguments of single-argument messages to p.
void set_positions(std::vector<SchedMsg>& msgs, float p);
// The bits of FollowState::pause_lists_layout: a scrubbing tracked clip (its pause is only its position), a
// tracked clip (positions ride along), a random clip (no re-seat).
inline constexpr uint8_t kPauseScrub = 1;
inline constexpr uint8_t kPauseTracked = 2;
inline constexpr uint8_t kPauseRandom = 4;
// Writes out the pause lists the follow pass noted for the state, at the frame it noted; call before sending them.
void ready_pause_lists(FollowState& fs);
// Pause lists laid out outside the follow pass; they stand until the pass notes the follow's own again.
void replace_pause_lists(FollowState& fs, std::vector<SchedMsg> pause, std::vector<SchedMsg> resend);

// Clip time at the pass's precise frame (frame + subframe): max(pf - follow.frame, 0) / fps' + 1 ms.
double follow_precise_time(const CueEngineState& state, const SchedFollow& f, int64_t frame);
// (precise frame - follow.frame) / fps', the reference clip time (no 1 ms, not clamped).
double follow_reference_time(const CueEngineState& state, const SchedFollow& f, int64_t frame);
// The return half of a bounce at frame n (bounce mode with a known clip length).
bool follow_bounce_phase(const SchedFollow& f, int64_t n);
// ceil(max(fps, 1) / 2) frames: a step within it is ordinary playback, beyond it a jump.
int64_t follow_jump_tolerance(const SchedFollow& f);
// Drift tolerance in seconds when the pass has only a plain LTC frame position.
double follow_plain_drift_tolerance(const SchedFollow& f);
// The follow state's tracked / seekable flags from the record.
bool follow_tracked(const SchedFollow& f);
bool follow_seekable(const SchedFollow& f);

// Sends the position messages of the folder's follow `row` at clip time t, from the index's rather than
// built from its record.
void send_follow_seek(const FolderIndex& ix, uint32_t row, double t);

// The rules a pass gives each live follow (active, with a state), with what they need of the pass.
struct LiveFollowRules {
  CueEngineState& s;
  const SchedFolder& folder;
  const std::shared_ptr<const FolderIndex>& index;
  int64_t frame;
  MonoTime now;  // the pass's instant on the engine clock
  bool tracing;  // the follow trace is on (read once per pass): only the full positioning writes it
  std::vector<std::string> resumed;  // the ids of the follows taken out of pause

  // A live follow's rules start so: its re-send timer stopped, its kind as the index says.
  void take_facts(uint32_t row, FollowState& fs) const {
    const FollowFacts& facts = index->follow_facts[row];
    fs.resend_armed_at.reset();
    if (!facts.gate) {
      fs.tracked = facts.tracked;
      fs.seekable = facts.seekable;
    }
  }
  // The rules of a live follow no longer waiting for its gate: park in the end margin, re-enter from the
  // end, start or resume, scrub while off speed, correct drift, the one-second keep-alive. A follow in step
  // (in tolerance, nothing due, no flag that asks for more) only gets its bookkeeping, and its record is not
  // read. restart: its key is in the pass's started ids.
  void play(uint32_t row, FollowState& fs, bool restart);
  // Once every live follow played: a gated follow's clip is tracked when it has a length and plays in order.
  void settle_gate_tracking(std::span<const std::pair<uint32_t, FollowState*>> live) const;
  // Once every live follow played and the started ones were positioned: what pausing would send, noted for
  // pause_follows and its staged re-sends, which write it out (ready_pause_lists). A follow still waiting
  // for its gate is noted once it plays.
  void note_pause_lists(std::span<const std::pair<uint32_t, FollowState*>> live) const;
  // A pass in which nothing else happens (SteadyFollows): all of the above, follow by follow.
  void run_steady(std::span<const std::pair<uint32_t, FollowState*>> live);

 private:
  void settle_gate_tracking(uint32_t row, FollowState& fs) const;
  void note_pause_list(uint32_t row, FollowState& fs) const;
};

}  // namespace ksrn
