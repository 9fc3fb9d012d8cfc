/*
 * Keeps two process-wide stores, each behind its own mutex: time-stamped marks of cue ids, and a
 * queue of ids waiting to be forgotten. Both ways of setting marks share one helper and differ
 * only in how many ids they accept. A mark is used up by the first lookup of its id, while the
 * queue is handed over whole.
 */
#include "cues/prefire.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "cues/cue_clock.h"

namespace ksrn {

namespace {
std::mutex g_marks_mu;
std::unordered_map<std::string, MonoTime> g_marks;  // PREFIRE_MARKS
std::mutex g_forget_mu;
std::deque<std::string> g_forget;  // FORGET_QUEUE

constexpr auto kMarkLife = std::chrono::milliseconds(1000);

// Age in whole milliseconds; a mark in the future has age 0 and always counts.
bool counts(MonoTime mark, MonoTime now) {
  // Whole milliseconds decide the edge: a mark 999.9 ms old still counts, one of exactly 1000 ms
  // does not.
  return mark > now || std::chrono::duration_cast<std::chrono::milliseconds>(now - mark) < kMarkLife;
}

void mark(const std::vector<std::string>& ids, size_t limit) {
  const MonoTime now = cue_clock().now();
  std::lock_guard lock(g_marks_mu);
  std::erase_if(g_marks, [&](const auto& e) { return !counts(e.second, now); });
  const size_t n = std::min(ids.size(), limit);
  for (size_t i = 0; i < n; ++i) g_marks[ids[i]] = now;
}
}  // namespace

void sched_prefire(const std::vector<std::string>& ids) { mark(ids, 64); }
void register_prefire(const std::vector<std::string>& ids) { mark(ids, 20000); }

bool take_prefire_mark(const std::string& id, std::optional<MonoTime> since) {
  std::lock_guard lock(g_marks_mu);
  if (g_marks.empty()) return false;
  auto it = g_marks.find(id);
  if (it == g_marks.end()) return false;
  const MonoTime at = it->second;
  // Erased before its age and `since` are tested, so a mark that fails either test is used up too.
  g_marks.erase(it);
  if (!counts(at, cue_clock().now())) return false;
  return !since || at >= *since;
}

void sched_forget(const std::vector<std::string>& ids) {
  std::lock_guard lock(g_forget_mu);
  const size_t n = std::min<size_t>(ids.size(), 256);
  // An id already waiting keeps its old place, so queuing it again does not move it away from the
  // end that is dropped first.
  for (size_t i = 0; i < n; ++i)
    if (std::find(g_forget.begin(), g_forget.end(), ids[i]) == g_forget.end()) g_forget.push_back(ids[i]);
  while (g_forget.size() > 512) g_forget.pop_front();
}

std::vector<std::string> take_forget_queue() {
  std::lock_guard lock(g_forget_mu);
  std::vector<std::string> out(std::make_move_iterator(g_forget.begin()), std::make_move_iterator(g_forget.end()));
  g_forget.clear();
  return out;
}

}  // namespace ksrn
