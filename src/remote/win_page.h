#pragma once
// The Windows set-up page (/win): a short page for the PC that runs Resolume, built per request from the
// stored head, the native texts of the current interface language and the request's own addresses.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ksrn {

// "&" "<" ">" and the double quote as entities (apostrophes stay).
std::string html_escape(std::string_view text);

// Escaped text where every piece between two "**" is bold and line feeds are "<br>".
std::string bold_markup(std::string_view text);

// Replaces every "{name}" for each pair in list order; values go in as they are.
std::string fill_placeholders(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs);

// The looked-up native text for a key, or the English default.
using UiStringFn = std::function<std::string(std::string_view key, std::string_view english)>;

struct WinPageInputs {
  std::optional<std::string> peer_ip;  // the requesting client; nullopt when unknown
  std::string host;                    // the request's Host header
  uint16_t osc_input_port = 0;         // 0 when no OSC input listener runs
  std::vector<std::string> own_ips;    // this computer's interface addresses
};

std::string build_win_page(const WinPageInputs& in, const UiStringFn& ui);

}  // namespace ksrn
