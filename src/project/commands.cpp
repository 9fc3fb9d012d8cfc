/*
 * Connects the front end's named commands to the upload, audio, project file, dialog and autosave
 * code. A handler reads its arguments from the Call, runs the step and turns the result into an
 * Answer: JSON, raw bytes, null or a failure text. An upload goes through audio_begin, audio_chunk
 * and audio_end, which puts the song in the store under the id that the other audio commands take.
 * The session commands feed both the stored light session and the autosave writer.
 */
#include "project/commands.h"

#include "app/ui_strings.h"
#include "backup/show_hash.h"
#include "project/audio_analyze.h"
#include "project/autosave.h"
#include "project/dialogs.h"
#include "project/project_load.h"
#include "project/project_save.h"
#include "project/session_store.h"
#include "project/uploads.h"

namespace ksrn {
namespace {

// Runs `ok` on the value only when the outcome holds one; otherwise the error text becomes the
// answer. The value is passed as a non-const reference, so a handler may move out of it, as
// read_project_file does with its text.
template <class T, class F>
Answer fail_or(Outcome<T>& outcome, F&& ok) {
  return outcome.ok() ? ok(outcome.value()) : Answer::fail(outcome.error());
}

// The song's bytes by reference, or the failure answer.
std::variant<AudioData, Answer> song_of(const std::string& id) {
  // Two levels of absence: no optional means the store is poisoned, a null pointer inside it means
  // the id is unknown. The returned pointer shares the bytes, so callers work on them without
  // holding the store lock.
  auto data = find_audio_data(id);
  if (!data) return Answer::fail(std::string(kAudioStorePoisoned));
  if (!*data) return Answer::fail("no audio payload " + id);
  return *data;
}

// A visible-ASCII header value (bytes 32..126 and tab), as an upload id must be.
bool visible_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

void register_upload_commands(CommandTable& table) {
  table.set("audio_begin", [](const Call& call) {
    const auto mime = call.arg<std::string>("mime");
    const auto size = call.arg<uint64_t>("size");
    return Answer::json(uploads().begin(mime, size));
  });
  table.set("audio_chunk", [](const Call& call) {
    const auto id = call.header("x-upload");
    if (!id || !visible_ascii(*id)) return Answer::fail("missing x-upload header");
    // Outcome has no empty state, so this starts as a failure and both branches below replace it.
    Outcome<uint64_t> total = Fail{};
    // The bytes normally come as the raw body; when that is empty and JSON arguments are present,
    // they are taken from the JSON instead. With neither, an empty chunk is passed on.
    if (call.body.empty() && !call.args.is_null()) {
      auto bytes = json_body_bytes(call.args);
      if (!bytes.ok()) return Answer::fail("bad body: " + bytes.error());
      total = uploads().chunk(*id, bytes.value());
    } else {
      total = uploads().chunk(*id, call.body);
    }
    return fail_or(total, [](uint64_t n) { return Answer::json(n); });
  });
  table.set("audio_end", [](const Call& call) {
    const auto id = call.arg<std::string>("upload");
    const auto size = call.arg<uint64_t>("size");
    auto upload = uploads().end(id, size);
    if (!upload.ok()) return Answer::fail(upload.error());
    // References into `upload`, so the moves below hand the song's bytes to the store without a
    // copy.
    auto& [mime, bytes] = upload.value();
    auto stored = store_upload(std::move(mime), std::move(bytes));
    return fail_or(stored, [](const std::string& sid) { return Answer::json(sid); });
  });
  table.set("audio_abort", [](const Call& call) {
    uploads().abort(call.arg<std::string>("upload"));
    return Answer::null();
  });
  table.set("audio_info", [](const Call& call) {
    const auto id = call.arg<std::string>("id");
    AudioStoreLock lock;
    // A poisoned store gives null here, just like an unknown id, while audio_get answers both with
    // a failure.
    if (lock.poisoned()) return Answer::null();
    const StoredAudio* song = find_audio(lock.store(), id);
    if (!song) return Answer::null();
    // Built while the lock is still held, since `song` points into the store.
    return Answer::json(Json{{"mime", song->mime}, {"size", song->data->size()}});
  });
  table.set("audio_get", [](const Call& call) {
    auto song = song_of(call.arg<std::string>("id"));
    if (auto* a = std::get_if<Answer>(&song)) return *a;
    const AudioData& data = std::get<AudioData>(song);
    // The answer gets its own copy because the stored bytes are const and shared.
    return Answer::raw(AudioBytes(data->begin(), data->end()));
  });
}

void register_analysis_commands(CommandTable& table) {
  table.set("audio_analyze", [](const Call& call) {
    const auto id = call.arg<std::string>("id");
    const auto peaks = call.opt_arg<uint32_t>("peaks");
    auto song = song_of(id);
    if (auto* a = std::get_if<Answer>(&song)) return *a;
    auto result = audio_peaks_task(*std::get<AudioData>(song), peaks);
    return result ? Answer::json(std::move(*result)) : Answer::null();
  });
  table.set("audio_wave", [](const Call& call) {
    const auto id = call.arg<std::string>("id");
    const auto t0 = call.arg<double>("t0");
    const auto t1 = call.arg<double>("t1");
    const auto cols = call.arg<uint32_t>("cols");
    auto song = song_of(id);
    if (auto* a = std::get_if<Answer>(&song)) return *a;
    return Answer::raw(audio_wave_task(*std::get<AudioData>(song), t0, t1, cols));
  });
}

void register_file_commands(CommandTable& table) {
  table.set("save_project_file", [](const Call& call) {
    const auto path = call.arg<std::string>("path");
    const auto light = call.arg<std::string>("light");
    // The songs are gathered before any saving starts, so a poisoned store fails the command
    // before save_project_task runs.
    auto snapshot = take_audio_snapshot(light);
    if (!snapshot) return Answer::fail(std::string(kAudioStorePoisoned));
    auto saved = save_project_task(path, light, *snapshot);
    return fail_or(saved, [](const SaveResult& r) {
      return Answer::json(Json{{"bytes", r.bytes}, {"missing", r.missing}});
    });
  });
  table.set("read_project_file", [](const Call& call) {
    auto text = load_project_file(call.arg<std::string>("path"));
    return fail_or(text, [](std::string& t) { return Answer::json(std::move(t)); });
  });
  table.set("save_dialog", [](const Call& call) {
    const auto name = call.opt_arg<std::string>("defaultName");
    // An empty path answers the call when there is no app to show a dialog.
    if (!call.app) return Answer::json("");
    return Answer::json(call.app.shell().save_dialog(save_dialog_request(name, read_light_session(), ui_string)));
  });
  table.set("open_dialog", [](const Call& call) {
    if (!call.app) return Answer::json("");
    return Answer::json(call.app.shell().open_dialog(open_dialog_request(read_light_session(), ui_string)));
  });
}

void register_session_commands(CommandTable& table) {
  table.set("session_put_light", [](const Call& call) {
    auto light = call.arg<std::string>("light");
    const auto keep = call.arg<std::vector<std::string>>("keep");
    // Passes a copy, since the text is used twice more; only the last use, store_light_session,
    // moves it.
    autosave().push_light(light);
    note_light_session_push(light);  // the backup show hash, worked out before the text is stored
    store_light_session(std::move(light));
    AudioStoreLock lock;
    // Runs last and is simply skipped for a poisoned store: the session text is already stored and
    // queued by then, so the command still answers null.
    if (!lock.poisoned()) prune_audio_store(lock.store(), keep);
    return Answer::null();
  });
  table.set("autosave_put_state", [](const Call& call) {
    autosave().push_state(call.arg<std::string>("state"));
    return Answer::null();
  });
  table.set("autosave_load", [](const Call&) {
    auto restored = autosave().load();
    return restored ? Answer::json(restored->to_json()) : Answer::null();
  });
  table.set("autosave_load_state", [](const Call&) {
    auto state = autosave().load_state();
    return state ? Answer::json(*state) : Answer::null();
  });
  table.set("autosave_boot_ok", [](const Call&) {
    // Ends the count that boot_guard raises when a saved project is loaded. Without this call,
    // starts that read 0, 1 and 2 write 1, 2 and 3, and the fourth reads 3 and sets the project
    // aside.
    autosave().write_boot_count(0);
    return Answer::null();
  });
  // Blocks for up to 8 seconds and answers false if writes are still pending then.
  table.set("autosave_flush", [](const Call&) { return Answer::json(wait_autosave_idle(8)); });
  table.set("autosave_status", [](const Call&) { return Answer::json(autosave().status().to_json()); });
}

}  // namespace

void register_project_commands(CommandTable& table) {
  register_upload_commands(table);
  register_analysis_commands(table);
  register_file_commands(table);
  register_session_commands(table);
}

}  // namespace ksrn
