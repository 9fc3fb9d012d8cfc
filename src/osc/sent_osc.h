#pragma once
// SENT_OSC: what we sent while record mode was on, so the record mode can tell Resolume's echo of our own
// cue from a user's action. Oldest first; records older than 5 s are dropped on each append, and at most
// 4096 are kept.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "osc/osc_arg.h"
#include "util/clock.h"

namespace ksrn {

struct SentOscRecord {
  std::optional<double> first_number;  // Int, Float (not finite as 0.0) or Bool as 1/0; none for Str or none
  std::string address;                 // ASCII lower-cased
  MonoTime at;
};

void note_sent_osc(const std::string& address, const std::vector<OscArg>& args, MonoTime now);

// Runs `visit` with the ring under its lock; keep it short.
void visit_sent_osc(const std::function<void(const std::deque<SentOscRecord>&)>& visit);

}  // namespace ksrn
