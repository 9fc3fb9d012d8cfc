#pragma once
// The show fingerprint: a 64-bit hash of the light session's project with what is local to one machine
// removed (devices, panels, selected folder, OSC inputs, offset, tracks, save time), written as canonical
// JSON. Machines of one group compare it to know whether they run the same show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace ksrn {

// 0 when the text holds no project object; a real fingerprint is never 0.
uint64_t show_fingerprint(std::string_view light_session);

// The project as hashed: members sorted by key at every depth, no blanks, numbers kept in the kind read.
std::optional<std::string> canonical_project_text(std::string_view light_session);

// The hash to report for fingerprint f: after backup_applied, the leader's hash for as long as the own
// fingerprint stays what it was right after applying; f otherwise.
uint64_t reported_show_hash(uint64_t f);

// SHOW_HASH. "Not computed" and "no show" (0) are different states: a machine without a session does not
// re-read it on every heartbeat and decision; a push or backup_applied sets it, a disabled push forgets it.
uint64_t current_show_hash();
std::string current_show_hash_text();  // 16 hex digits
// Called by session_put_light with the pushed text before it is stored.
void note_light_session_push(std::string_view light_session);

// backup_applied: a valid hexadecimal sh becomes MATCHED_LEADER_HASH, the alias and SHOW_HASH; the sync
// state becomes {"from","state":"applied"} in every case.
void backup_applied(std::string_view sh, const std::string& from);

// MATCHED_LEADER_HASH: the leader show hash last known to equal this machine's.
uint64_t matched_leader_hash();
void set_matched_leader_hash(uint64_t h);

// SYNC_STATE: the last show-sync state object (null before the first).
void set_sync_state(Json state);
Json sync_state();

// Back to the start state (tests).
void reset_show_hash_state();

}  // namespace ksrn
