/*
 * Keeps the newest state text in one mutex-guarded record that pushes replace and polls copy. The
 * sequence number moves only when the text changes, so a poll naming the current number gets null
 * instead of the same text again. Edits, commands and window changes bypass that record and go out
 * through the app handle.
 */
#include "app/mini_relay.h"

#include <mutex>

#include "remote/remote_command_queue.h"

namespace ksrn {

namespace {

struct MiniState {
  uint64_t seq = 0;
  std::string json;
  uint64_t stamp = 0;  // the last push stamp taken
};
std::mutex g_mu;
MiniState g_state;  // MINI_STATE

bool begins_with_brace(std::string_view text) {
  const size_t i = text.find_first_not_of(" \t\n\r\f\v");
  return i != std::string_view::npos && text[i] == '{';
}

}  // namespace

WindowSpec mini_window_spec() {
  return WindowSpec{"mini", "mini.html", "Kestrune \u00b7 Mini", 640, 400, 300, 190, true, true};
}

std::optional<uint64_t> mini_set_state(std::string json, std::optional<uint64_t> stamp) {
  if (json.size() > kMiniStateMax) return std::nullopt;
  std::lock_guard lock(g_mu);
  // With 7 held, a push stamped 5 or 7 is dropped and answered with 7. A push stamped 8 with
  // unchanged text still moves the stamp, but not the sequence number.
  if (stamp) {
    if (*stamp <= g_state.stamp) return g_state.stamp;
    g_state.stamp = *stamp;
  }
  if (json != g_state.json) {
    g_state.json = std::move(json);
    ++g_state.seq;
  }
  return stamp;
}

std::string mini_state_text(uint64_t seq, std::string_view clock_json) {
  MiniState copy;
  {
    // Copied under the lock so that the answer, which may be large, is built without blocking a
    // push.
    std::lock_guard lock(g_mu);
    copy = g_state;
  }
  // A differing number gets the text, whether lower or higher. The brace test keeps a state that
  // was never set from leaving nothing after "app":, which would break the JSON.
  const bool send_app = seq != copy.seq && begins_with_brace(copy.json);
  std::string out = "{\"clock\":";
  out.append(clock_json);
  out += ",\"seq\":" + std::to_string(copy.seq) + ",\"app\":";
  out += send_app ? copy.json : "null";
  out += "}";
  return out;
}

void mini_edit(const AppHandle& app, std::string_view json) {
  if (json.empty() || json.size() > kMiniEditMax) return;
  app.emit_to("main", "mini-edit", std::string(json));
}

void mini_cmd(const AppHandle& app, std::string_view action) {
  if (action.empty() || action.size() > kMiniCmdMax) return;
  deliver_remote_command(app, action);
}

bool emit_mini_window(const AppHandle& app, bool open) { return app.emit_to("main", "mini-window", open); }

ToggleResult mini_toggle(const AppHandle& app, std::optional<bool> show) {
  Shell& shell = app.shell();
  if (shell.window_exists("mini")) {
    if (show == true) {
      shell.show_window("mini");
      return {true, {}};
    }
    shell.close_window("mini");
    emit_mini_window(app, false);
    return {false, {}};
  }
  if (show == false) return {false, {}};
  if (auto error = shell.open_window(mini_window_spec())) return {false, *error};
  // The browser host only records the request: the window exists once a mini page connects.
  const bool open = shell.window_exists("mini");
  if (open) emit_mini_window(app, true);
  return {open, {}};
}

}  // namespace ksrn
