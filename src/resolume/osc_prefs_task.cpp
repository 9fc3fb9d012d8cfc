/*
 * Finds Resolume's OSC preference files and reads them on a detached thread, so that the caller
 * waits only a bounded time. Callers and reader share one process-wide slot: a mutex guards the
 * stored result, and an atomic flag lets one reader run at a time. A call claims the flag, starts
 * the reader, polls until the flag clears or time runs out, and answers whatever is stored by
 * then.
 */
#include "resolume/osc_prefs_task.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/file_read.h"
#include "util/thread_name.h"
#include "util/utf8.h"

namespace ksrn {
namespace {

constexpr auto kWaitForRead = std::chrono::milliseconds(150);
constexpr auto kPoll = std::chrono::milliseconds(2);

struct PrefsSlot {
  std::mutex mu;
  ResolumeOscPrefs prefs;           // RESOLUME_PREFS
  std::atomic<bool> reading{false};  // RESOLUME_PREFS_READING
};

// Allocated once and never freed, so a detached reader still running while the process exits does
// not touch a destroyed slot.
PrefsSlot& slot() {
  static PrefsSlot* s = new PrefsSlot;
  return *s;
}

ResolumeOscPrefs stored() {
  std::lock_guard lock(slot().mu);
  return slot().prefs;
}

void prefs_loop(std::optional<std::string> documents) {
  ResolumeOscPrefs result = read_resolume_osc_prefs(resolume_prefs_candidates(documents));
  {
    std::lock_guard lock(slot().mu);
    // A result with found unset replaces an earlier good one too.
    slot().prefs = std::move(result);
  }
  // Must follow the store above: a caller that sees the flag clear then also finds the new result.
  slot().reading.store(false, std::memory_order_release);
}

}  // namespace

std::optional<std::string> user_documents_folder() {
  const char* home = std::getenv("HOME");
  std::string base = home ? home : "";
  if (base.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) base = pw->pw_dir;
  }
  if (base.empty()) return std::nullopt;
  return join_path(base, "Documents");
}

std::vector<OscPrefsCandidate> resolume_prefs_candidates(const std::optional<std::string>& documents) {
  // An override that is not valid UTF-8 is ignored and the usual folders apply.
  if (const char* over = std::getenv("KSRN_RESOLUME_PREFS"); over && is_valid_utf8(over)) {
    if (std::string_view(over) == "none") return {};
    return {{over, "Arena"}};
  }
  if (!documents) return {};
  return {{join_path(*documents, "Resolume Arena/Preferences/osc.xml"), "Arena"},
          {join_path(*documents, "Resolume Avenue/Preferences/osc.xml"), "Avenue"}};
}

ResolumeOscPrefs resolume_prefs_task(const std::optional<std::string>& documents) {
  const ResolumeOscPrefs before = stored();
  // Testing and setting in one step keeps two simultaneous calls from both starting a reader.
  if (slot().reading.exchange(true)) return before;  // a read is under way; its result serves a later call
  try {
    spawn_named("resolume-prefs", [documents] { prefs_loop(documents); }).detach();
  } catch (const std::system_error&) {
    // No reader exists to clear the flag here; left set, it would make every later call return
    // early with the old result.
    slot().reading.store(false, std::memory_order_release);
    return before;
  }
  const auto start = std::chrono::steady_clock::now();
  while (slot().reading.load(std::memory_order_acquire) && std::chrono::steady_clock::now() - start < kWaitForRead)
    std::this_thread::sleep_for(kPoll);
  return stored();
}

}  // namespace ksrn
