/*
 * Registers the front end's MIDI and TouchOSC commands, each a small handler that reads its
 * arguments from the call, hands the work to the MIDI modules and wraps the outcome as an answer.
 * The input switches are shared atomic flags: a command only stores them, and the input thread
 * acts on them at its next pass. Injected bytes take the same path as messages from a real port.
 */
#include "midi/commands.h"

#include "app/ui_strings.h"
#include "midi/midi_in_loop.h"
#include "midi/midi_input.h"
#include "midi/midi_message.h"
#include "midi/midi_out.h"
#include "midi/osc_record.h"
#include "midi/touchosc_layout.h"
#include "midi/touchosc_file.h"
#include "osc/listener_flags.h"
#include "platform/midi_backend.h"
#include "resolume/midi_map.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

Json string_list(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const auto& n : names) list.push_back(n);
  return list;
}

Json layout_json(const TouchOscLayoutFile& f) {
  Json j = Json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["modified"] = f.modified;
  j["xml"] = f.xml;
  return j;
}

// The flag is stored before the thread is started, so the first pass already sees it. Switching
// off stops no thread; the next pass of the input loop drops the connections that are no longer
// wanted. The start's result is ignored because a thread that already runs is the normal case.
Answer set_input_flag(std::atomic<bool>& flag, const Call& call) {
  const bool on = call.arg<bool>("on");
  flag.store(on);
  if (on) start_midi_input();
  return Answer::null();
}

}  // namespace

void register_midi_commands(CommandTable& table) {
  // The listeners hand their packets to the record mode whenever its flag is on.
  install_osc_record_mode();
  table.set("rec_osc_set", [](const Call& call) {
    LISTENER_FLAGS.record.store(call.arg<bool>("on"));
    return Answer::null();
  });
  table.set("midi_list", [](const Call&) {
    Json j = Json::object();
    // These names date from the input thread's latest pass while the ports below are scanned now,
    // so a source just plugged in can show up in "ports" before it is in "open".
    j["open"] = string_list(open_midi_sources());
    // A scan that yields no value is answered as an empty list, not as a failure.
    j["ports"] = string_list(midi_backend().list_sources("Kestrune list").value_or(std::vector<std::string>{}));
    return Answer::json(std::move(j));
  });
  table.set("midi_set_enabled", [](const Call& call) { return set_input_flag(MIDI_ENABLED, call); });
  table.set("touchosc_listen", [](const Call& call) { return set_input_flag(TOUCHOSC_LISTEN, call); });
  table.set("midi_inject", [](const Call& call) {
    const auto port = call.arg<std::string>("port");
    const auto bytes = call.arg<std::vector<uint8_t>>("bytes");
    // The emptiness test must stay first, since the status check reads bytes[0].
    if (bytes.empty() || !is_injectable_status(bytes[0])) return Answer::json(false);
    filter_midi_source(port, bytes);
    // True means the message was handed on; the source filter may still drop it because of its
    // port name.
    return Answer::json(true);
  });
  table.set("midi_out_list", [](const Call&) {
    return Answer::json(string_list(midi_backend().list_destinations("Kestrune out list").value_or(std::vector<std::string>{})));
  });
  table.set("touchosc_modified", [](const Call& call) {
    return Answer::json(file_modified_seconds(call.arg<std::string>("path")));
  });
  table.set("touchosc_read", [](const Call& call) {
    auto result = load_touchosc_layout(call.arg<std::string>("path"));
    return result.file ? Answer::json(layout_json(*result.file)) : Answer::fail(result.error);
  });
  table.set("touchosc_pick", [](const Call& call) {
    // Without an app handle there is no shell to open a dialog with, so the answer is an empty
    // path.
    if (!call.app) return Answer::json("");
    FileDialog dialog;
    dialog.title = ui_string("native.toscTitle", "Open a TouchOSC layout");
    dialog.filter_name = ui_string("native.toscFilter", "TouchOSC layout");
    dialog.accept_label = ui_string("native.open", "Open");
    dialog.cancel_label = ui_string("native.cancel", "Cancel");
    dialog.extensions = {"tosc", "xml"};
    // File names on Linux are arbitrary bytes, whereas a JSON string has to be valid Unicode.
    return Answer::json(utf8_lossy(call.app.shell().open_dialog(dialog)));
  });
  table.set("touchosc_lights", [](const Call& call) {
    const auto device = call.arg<std::string>("device");
    const auto msgs = call.arg<std::vector<std::vector<uint8_t>>>("msgs");
    const auto result = send_midi_lights(device, msgs);
    // Any error turns the whole answer into a failure, so the count of sent messages is reported
    // only without one.
    return result.error ? Answer::fail(*result.error) : Answer::json(result.sent);
  });
  table.set("resolume_midi_map", [](const Call&) { return Answer::json(midi_map_json(resolume_midi_map_task())); });
}

}  // namespace ksrn
