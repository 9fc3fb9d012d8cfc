#pragma once
// Positioning of one live follow within a pass of the follow evaluation: park in the end margin, re-enter
// from the end, start or resume, scrub while off speed, correct drift, the one-second keep-alive.
// Also the small message rules the follow evaluation shares with it.
#include <cstdint>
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

// Positions the live follow f with its state fs (not gate-pending). in_margin: frame lies in its end margin;
// restart: its key is in the pass's started ids; the id is appended to `resumed` when the follow leaves pause.
// now: the pass's instant on the engine clock.
void position_live_follow(CueEngineState& state, const SchedFolder& folder, const FolderIndex& ix, uint32_t row,
                          FollowState& fs, int64_t frame, bool in_margin, bool restart, MonoTime now,
                          std::vector<std::string>& resumed);

// Sends the position messages of the folder's follow `row` at clip time t, from the index's rather than
// built from its record.
void send_follow_seek(const FolderIndex& ix, uint32_t row, double t);

// The pass for a live follow that was not restarted, when it runs in step: in tolerance, nothing due but
// perhaps the keep-alive (sent from `play`, its play-forward messages), no flag that asks for more. Then it
// does exactly what position_live_follow would, without reading the follow's record, and answers true;
// otherwise it changes nothing and answers false. tracing: the follow trace is on (read once per pass by
// the caller), which only the full positioning writes.
bool pass_steady_follow(CueEngineState& state, FollowState& fs, const FollowFacts& facts,
                        const std::vector<SchedMsg>& play, int64_t frame, bool in_margin, MonoTime now, bool tracing);

}  // namespace ksrn
