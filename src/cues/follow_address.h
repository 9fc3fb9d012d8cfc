#pragma once
// A follow's Resolume clip: its span, its OSC addresses and the ready-made message lists that position,
// start, pause or park it. Pure functions of the record; every list has one message per target, in order.
#include <cstdint>
#include <string>
#include <vector>

#include "osc/osc_arg.h"
#include "cues/schedule.h"

namespace ksrn {

// The follow's rate: fps when above 0, else 25.
double follow_rate(const SchedFollow& f);
// Largest of 1, dur and ceil(r * secs) (secs > 0), else 0 when exact, else 30 minutes of frames.
int64_t follow_span(const SchedFollow& f);
int64_t follow_end_frame(const SchedFollow& f);
int64_t follow_end_margin(const SchedFollow& f);
bool follow_in_end_margin(const SchedFollow& f, int64_t frame);
// Frames [from, to) of the follow's end margin (from == to: it has none), for passes that test many frames.
struct FrameSpan {
  int64_t from = 0;
  int64_t to = 0;
  bool contains(int64_t frame) const { return from <= frame && frame < to; }
};
FrameSpan follow_end_margin_frames(const SchedFollow& f);
// The clip length in seconds used for positions: secs, else max(dur, 1) / r.
double follow_clip_length(const SchedFollow& f);
// src when not empty, else id.
const std::string& follow_key(const SchedFollow& f);

// Lower-cased clip address (the clip's key) and its layer part.
std::string follow_clip_address(const SchedFollow& f);
std::string follow_layer_address(const SchedFollow& f);

// Messages to the clip's "/transport/position" address as sent (case kept) followed by `suffix`.
std::vector<SchedMsg> follow_messages(const SchedFollow& f, std::string_view suffix, const OscArg& arg);
// Direction messages with the given value (1 pauses, 2 plays forward, 0 backwards).
std::vector<SchedMsg> follow_direction(const SchedFollow& f, int32_t d);
// Normalised play position for t seconds after the follow's frame.
std::vector<SchedMsg> follow_position_message(const SchedFollow& f, double t);
double follow_position_at(const SchedFollow& f, double t);

// What a follow's clip position at a frame depends on, copied out of the record: a follow state keeps it to
// work out the position of its pause lists only when they are sent.
struct PositionLaw {
  enum class Shape : uint8_t { kLoop, kBounce, kOnce };  // kOnce: "once" and "hold"
  int64_t frame = 0;   // the follow's frame
  double rate = 25;    // follow_rate
  double length = 0;   // follow_clip_length
  Shape shape = Shape::kLoop;
};
PositionLaw follow_position_law(const SchedFollow& f);
double follow_position_at(const PositionLaw& law, double t);
// follow_time_at by the law.
double follow_time_at(const PositionLaw& law, int64_t frame);
std::vector<SchedMsg> follow_position_messages_at(const SchedFollow& f, bool tracked, int64_t frame);
std::vector<SchedMsg> follow_playdirection_messages(const SchedFollow& f, int64_t frame);
std::vector<SchedMsg> follow_park_messages(const SchedFollow& f, bool tracked);
std::vector<SchedMsg> follow_pause_at_messages(const SchedFollow& f, bool tracked, int64_t frame);
std::vector<SchedMsg> follow_connect_messages(const SchedFollow& f);
std::vector<SchedMsg> follow_connected_query_messages(const SchedFollow& f);

// Seconds since the follow's frame at which frame f shows: max(f - frame, 0) / r + 1 ms, so the clip sits
// just inside the frame rather than on its edge.
double follow_time_at(const SchedFollow& f, int64_t frame);

}  // namespace ksrn
