#pragma once
// The relay between the main window and the mini window: the state the main window pushes, the clock and
// that state polled by the mini window, and the mini window's edits and transport commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ksrn {

inline constexpr size_t kMiniStateMax = 64u << 20;  // mini_set_state texts above this are ignored
inline constexpr size_t kMiniEditMax = 1u << 20;    // mini_edit texts: 1 byte to 1 MiB
inline constexpr size_t kMiniCmdMax = 256;          // mini_cmd actions: 1 to 256 bytes

// The mini window's options; its page restores its own saved geometry and pin.
WindowSpec mini_window_spec();

// Stores a state text that differs from the stored one and raises the sequence number (MINI_STATE). A main page
// stamps each push with a number it raises per push: a push whose stamp is not above the last stamp taken arrived
// after a newer one and is dropped, text and all. Answers the stamp held afterwards when a stamp was given (the
// page resends a refused push above it), nothing for an unstamped push or an ignored oversized text.
std::optional<uint64_t> mini_set_state(std::string json, std::optional<uint64_t> stamp = std::nullopt);
// The answer text of `mini_state`: {"clock":<clock>,"seq":S,"app":<state or null>}.
std::string mini_state_text(uint64_t seq, std::string_view clock_json);

void mini_edit(const AppHandle& app, std::string_view json);
void mini_cmd(const AppHandle& app, std::string_view action);

// "mini-window" with the open state, to the main window only.
bool emit_mini_window(const AppHandle& app, bool open);

// `mini_toggle`: show true shows (creating when missing), false closes, null toggles; answers whether the
// mini window is open afterwards, or the host's error text.
struct ToggleResult {
  bool open = false;
  std::string error;
};
ToggleResult mini_toggle(const AppHandle& app, std::optional<bool> show);

}  // namespace ksrn
