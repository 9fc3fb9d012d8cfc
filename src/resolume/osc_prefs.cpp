/*
 * Pulls Resolume's OSC settings out of the text of a preference file and turns them into JSON.
 * Candidates are tried in order; each text goes through the tag scanner, then the attribute
 * scanner, then the port parser, and the first one that yields a valid input port wins. The
 * scanners search a lowercased copy but cut their results from the original text, so values keep
 * their letter case. Nothing is kept between calls.
 */
#include "resolume/osc_prefs.h"

#include "osc/osc_text.h"
#include "util/file_read.h"
#include "util/utf8.h"

namespace ksrn {
namespace {

// Real preference files are a few kilobytes; anything larger is not Resolume's.
constexpr size_t kMaxPrefsBytes = 200000;
constexpr size_t kMaxHostChars = 120;

bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// lower_text must be text lowercased with unchanged offsets, because a position found in one is
// used to cut the other. The result is a view into text and lives only as long as it does.
std::optional<std::string_view> find_tag_nocase(std::string_view text, std::string_view lower_text,
                                                std::string_view name) {
  const std::string needle = "<" + ascii_lower(name);
  size_t from = 0;
  while (true) {
    const size_t at = lower_text.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t after = at + needle.size();
    // The needle "<input" also hits "<inputs>"; the "s" after it fails this test and the search
    // goes on one character further.
    if (after == lower_text.size() || is_xml_blank(lower_text[after]) || lower_text[after] == '/' ||
        lower_text[after] == '>') {
      // The first ">" ends the tag, even one inside a quoted value.
      const size_t close = text.find('>', after);
      if (close == std::string_view::npos) return std::nullopt;
      return text.substr(at, close - at + 1);
    }
    from = at + 1;
  }
}

std::optional<std::string_view> attr_value_nocase(std::string_view tag, std::string_view name) {
  const std::string lower = ascii_lower(tag);
  const std::string needle = ascii_lower(name) + "=\"";
  size_t from = 0;
  while (true) {
    const size_t at = lower.find(needle, from);
    if (at == std::string::npos) return std::nullopt;
    // Without this test "Port" would match inside targetPort="7001"; there the character before
    // the hit is "t", so it is passed over.
    if (at == 0 || is_xml_blank(lower[at - 1])) {
      const size_t start = at + needle.size();
      const size_t end = tag.find('"', start);
      if (end == std::string_view::npos) return std::nullopt;
      return tag.substr(start, end - start);
    }
    from = at + 1;
  }
}

std::optional<uint16_t> parse_port_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto v = parse_u32_text(trim_ascii(*text));
  // 0 and 65536 are both refused, so the cast below cannot cut off bits.
  if (!v || *v < 1 || *v > 65535) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

ResolumeOscPrefs parse_resolume_osc_prefs(std::string_view text, const std::string& product) {
  if (!is_valid_utf8(text)) return {};
  const std::string lower = ascii_lower(text);
  if (lower.find("<osccontroller") == std::string::npos) return {};
  const auto input = find_tag_nocase(text, lower, "Input");
  if (!input) return {};
  const auto port = parse_port_text(attr_value_nocase(*input, "Port"));
  // Without a valid input port the whole text counts as not found, while a missing Output tag only
  // leaves the output fields at their defaults.
  if (!port) return {};
  ResolumeOscPrefs p;
  p.found = true;
  p.product = product;
  p.input_port = *port;
  // A missing attribute is an empty optional and compares unequal, so only exactly "1" means on.
  p.input_on = attr_value_nocase(*input, "Enabled") == "1";
  if (const auto output = find_tag_nocase(text, lower, "Output")) {
    p.out_on = attr_value_nocase(*output, "enabled") == "1";
    p.out_host = utf8_first_chars(attr_value_nocase(*output, "targetAddress").value_or(""), kMaxHostChars);
    p.out_port = parse_port_text(attr_value_nocase(*output, "targetPort")).value_or(0);
  }
  return p;
}

ResolumeOscPrefs read_resolume_osc_prefs(const std::vector<OscPrefsCandidate>& candidates) {
  for (const auto& c : candidates) {
    const FileRead file = read_regular_file(c.path, kMaxPrefsBytes);
    // An unreadable, empty or oversized file does not end the search; the next candidate gets its
    // turn.
    if (!file.ok || file.data.empty() || file.data.size() > kMaxPrefsBytes) continue;
    ResolumeOscPrefs p = parse_resolume_osc_prefs(file.data, c.product);
    if (p.found) return p;
  }
  return {};
}

Json resolume_osc_prefs_json(const ResolumeOscPrefs& p) {
  Json out = Json::object();
  out["found"] = p.found;
  out["product"] = p.product;
  out["inputOn"] = p.input_on;
  out["inputPort"] = p.input_port;
  out["outOn"] = p.out_on;
  out["outHost"] = p.out_host;
  out["outPort"] = p.out_port;
  return out;
}

}  // namespace ksrn
