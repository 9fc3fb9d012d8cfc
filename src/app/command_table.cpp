/*
 * Holds the fixed list of command names and fills a new table with an entry for each. The kind
 * stored with a name decides how Dispatcher runs it: Inline and Sync at once on the calling
 * thread, Async on the pool, Waiting on a thread of its own. Entries start with a handler that
 * answers an error, until build_command_table has the subsystems install theirs through set, which
 * leaves the kind alone. A new command therefore needs a row here first, with a name of 7 to 19
 * bytes, or Dispatcher refuses it before the lookup.
 */
#include <array>

#include "app/dispatcher.h"

namespace ksrn {

namespace {

using K = CommandKind;

// The name views a string literal, which lives as long as the program, so the table can use it as
// key and entry name without a copy.
struct Row {
  std::string_view name;
  CommandKind kind;
};

// The complete, fixed list of commands. Handlers come from the subsystems (build_command_table). Waiting:
// dialogs, the measurement, and discovery, link and reachability tests, which wait on a person or the network.
constexpr std::array kCommands = {
    // Application shell
    Row{"pending_open_path", K::Inline}, Row{"session_get_light", K::Inline}, Row{"reveal_in_finder", K::Sync},
    Row{"quit_ack", K::Sync}, Row{"confirm_quit", K::Sync}, Row{"session_flushed", K::Sync}, Row{"set_ui_strings", K::Sync},
    Row{"mini_toggle", K::Async}, Row{"mini_is_open", K::Sync}, Row{"mini_state", K::Sync},
    Row{"mini_set_state", K::Sync}, Row{"mini_edit", K::Sync}, Row{"mini_cmd", K::Sync},
    // Timecode input
    Row{"tc_start", K::Sync}, Row{"tc_stop", K::Sync}, Row{"tc_seek", K::Sync}, Row{"tc_set_fps", K::Sync},
    Row{"tc_set_offset", K::Sync}, Row{"ltc_start_read", K::Async}, Row{"ltc_stop", K::Sync},
    Row{"ltc_status", K::Sync}, Row{"ltc_set_comp", K::Sync}, Row{"scope_set", K::Sync}, Row{"scope_get", K::Sync},
    Row{"audio_list_devices", K::Async}, Row{"ltc_measure", K::Waiting},
    // OSC, MIDI and Resolume control
    Row{"osc_send", K::Sync}, Row{"osc_set_forward", K::Sync}, Row{"rec_osc_set", K::Sync},
    Row{"osc_status", K::Sync}, Row{"osc_targets_status", K::Sync}, Row{"osc_sources", K::Sync},
    Row{"osc_start_listener", K::Async}, Row{"osc_res_listen", K::Async}, Row{"osc_link_test", K::Waiting},
    Row{"osc_discover", K::Waiting}, Row{"osc_route_check", K::Waiting}, Row{"midi_list", K::Sync},
    Row{"midi_set_enabled", K::Sync}, Row{"midi_inject", K::Sync}, Row{"midi_out_list", K::Sync},
    Row{"touchosc_listen", K::Sync}, Row{"touchosc_modified", K::Sync}, Row{"touchosc_pick", K::Waiting},
    Row{"touchosc_read", K::Async}, Row{"touchosc_lights", K::Async}, Row{"resolume_osc_prefs", K::Async},
    Row{"resolume_midi_map", K::Async},
    // Cue engine
    Row{"ltc_set_schedule", K::Async}, Row{"ltc_patch_schedule", K::Async}, Row{"ltc_clear_schedule", K::Sync},
    Row{"sched_prefire", K::Sync}, Row{"sched_forget", K::Sync},
    // Projects, audio store and autosave
    Row{"audio_begin", K::Sync}, Row{"audio_chunk", K::Async}, Row{"audio_end", K::Async},
    Row{"audio_abort", K::Sync}, Row{"audio_info", K::Sync}, Row{"audio_get", K::Async}, Row{"audio_wave", K::Async},
    Row{"audio_analyze", K::Async}, Row{"save_dialog", K::Waiting}, Row{"open_dialog", K::Waiting},
    Row{"save_project_file", K::Async}, Row{"read_project_file", K::Async}, Row{"session_put_light", K::Async},
    Row{"autosave_put_state", K::Sync}, Row{"autosave_load", K::Async}, Row{"autosave_load_state", K::Sync},
    Row{"autosave_boot_ok", K::Sync}, Row{"autosave_flush", K::Async}, Row{"autosave_status", K::Sync},
    // Backup and takeover
    Row{"backup_get_config", K::Sync}, Row{"backup_set_config", K::Sync}, Row{"backup_status", K::Sync},
    Row{"backup_applied", K::Sync}, Row{"backup_set_folder", K::Sync},
    // Web remote and companion links
    Row{"web_start", K::Async}, Row{"web_stop", K::Sync}, Row{"web_selftest", K::Waiting}, Row{"web_diag", K::Waiting},
    Row{"web_fix_firewall", K::Waiting}, Row{"web_local_ip", K::Sync}, Row{"web_list_ips", K::Sync},
    Row{"web_poll_commands", K::Sync}, Row{"web_set_state", K::Sync}, Row{"bpm_link_state", K::Sync},
    Row{"bpm_link_linked", K::Sync}, Row{"pad_link_status", K::Sync}, Row{"pad_link_pads", K::Sync},
    Row{"pad_link_light", K::Sync}, Row{"pad_link_dark", K::Sync},
};

}  // namespace

// Fixes the set of names for the life of the table: afterwards set only swaps handlers and find
// only reads.
CommandTable::CommandTable() {
  // emplace keeps the first of two equal names, so a repeated row would be dropped without notice,
  // together with its kind.
  for (const Row& row : kCommands) {
    const std::string text = std::string(row.name) + " is not available yet";
    // The text is captured by value because the local one ends with this iteration. The key and
    // the entry name come from the row instead, as a view of a local string would dangle. Until it
    // is replaced, the tc_stop handler answers "tc_stop is not available yet".
    entries_.emplace(row.name, CommandEntry{row.name, row.kind, [text](const Call&) { return Answer::fail(text); }});
  }
}

}  // namespace ksrn
