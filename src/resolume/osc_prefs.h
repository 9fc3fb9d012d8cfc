#pragma once
// Resolume's OSC preferences ("osc.xml"): is its OSC input on and on which port, is its output on and to
// which host and port. Read with small case-insensitive scanners of our own: the file is short, and only
// the first <Input ...> and <Output ...> tags matter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct ResolumeOscPrefs {
  bool found = false;
  std::string product;  // "Arena" or "Avenue"; empty when not found
  bool input_on = false;
  uint16_t input_port = 0;
  bool out_on = false;
  std::string out_host;  // at most 120 characters
  uint16_t out_port = 0;
};

struct OscPrefsCandidate {
  std::string path;
  std::string product;
};

// The first candidate that is a regular file of at most 200,000 bytes of UTF-8 text containing
// "<osccontroller" and an Input tag with a valid "Port"; the empty value when none is.
ResolumeOscPrefs read_resolume_osc_prefs(const std::vector<OscPrefsCandidate>& candidates);
ResolumeOscPrefs parse_resolume_osc_prefs(std::string_view text, const std::string& product);

// {"found","product","inputOn","inputPort","outOn","outHost","outPort"}
Json resolume_osc_prefs_json(const ResolumeOscPrefs& prefs);

// The first tag "<name" (any letter case) followed by a blank, "/", ">" or the end, from "<" to its ">".
std::optional<std::string_view> find_tag_nocase(std::string_view text, std::string_view lower_text,
                                                std::string_view name);
// The value of name="..." (any letter case, nothing around "=", double quotes only) at the start of the
// tag or after a blank, as written.
std::optional<std::string_view> attr_value_nocase(std::string_view tag, std::string_view name);
// 1..65535 from trimmed decimal digits with an optional "+".
std::optional<uint16_t> parse_port_text(std::optional<std::string_view> text);

}  // namespace ksrn
