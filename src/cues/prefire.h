#pragma once
// Marks of cues fired ahead of the schedule (a pad press while recording): the evaluation pass skips a
// marked cue once, within 1000 ms of its mark. And the queue of held holds to release silently.
#include <optional>
#include <string>
#include <vector>

#include "util/clock.h"

namespace ksrn {

// sched_prefire: marks at most the first 64 ids; purges marks 1000 ms old first.
void sched_prefire(const std::vector<std::string>& ids);
// From an installed schedule or patch: at most the first 20000 ids.
void register_prefire(const std::vector<std::string>& ids);
// Uses the id's mark up; true when it counts (younger than 1000 ms and not before `since`).
bool take_prefire_mark(const std::string& id, std::optional<MonoTime> since);

// sched_forget: queues at most the first 256 ids (each once); the queue keeps the newest 512.
void sched_forget(const std::vector<std::string>& ids);
// Takes the whole queue (the evaluation pass, once per pass).
std::vector<std::string> take_forget_queue();

}  // namespace ksrn
