/*
 * Checks pad keys and reduces the sibling's layout answer to the document that is kept. Only an
 * answer without a "pads" array is refused; other missing or mistyped fields get a default, so
 * accept_pad_answer can read the layout texts and "sv" without checking them again.
 */
#include "links/pad_keys.h"

#include "links/json_fields.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr size_t kMaxNameChars = 80;
constexpr size_t kMaxIdChars = 40;
constexpr size_t kMaxPortChars = 120;

// One to three ASCII digits within [lo, hi].
bool is_small_number(std::string_view s, unsigned lo, unsigned hi) {
  // Three digits keep v at 999 or less, so the sum cannot overflow. Leading zeros are allowed:
  // "007" counts as 7.
  if (s.empty() || s.size() > 3) return false;
  unsigned v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  return v >= lo && v <= hi;
}

std::string cut_text(const Json& obj, std::string_view key, size_t chars) {
  return utf8_first_chars(json_text_member(obj, key).value_or(""), chars);
}

}  // namespace

bool is_valid_pad_key(std::string_view key) {
  const size_t c1 = key.find(':');
  if (c1 == std::string_view::npos) return false;
  const size_t c2 = key.find(':', c1 + 1);
  // Exactly two colons are allowed: "n:1:60" splits at 1 and 3, while "n:1:60:5" is refused.
  if (c2 == std::string_view::npos || key.find(':', c2 + 1) != std::string_view::npos) return false;
  const std::string_view kind = key.substr(0, c1);
  return (kind == "n" || kind == "cc" || kind == "pb") && is_small_number(key.substr(c1 + 1, c2 - c1 - 1), 1, 16) &&
         is_small_number(key.substr(c2 + 1), 0, 127);
}

Json filter_valid_pads(const Json& pads) {
  Json kept = Json::array();
  if (!pads.is_array()) return kept;
  for (const auto& pad : pads) {
    // An element that is no object gives nullopt here as well, so it needs no test of its own.
    const auto key = json_text_member(pad, "key");
    if (!key || !is_valid_pad_key(*key)) continue;
    kept.push_back(pad);
    // Counts kept pads, not scanned ones; invalid elements use up none of the limit.
    if (kept.size() == kMaxPads) break;
  }
  return kept;
}

std::optional<Json> build_pad_document(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto pads = answer.find("pads");
  if (pads == answer.end() || !pads->is_array()) return std::nullopt;
  const auto layout_it = answer.find("layout");
  // A missing or mistyped layout becomes an empty object, which yields three empty texts below.
  const Json layout = layout_it != answer.end() && layout_it->is_object() ? *layout_it : Json::object();
  Json doc = Json::object();
  doc["layout"] = Json::object();
  doc["layout"]["controller"] = cut_text(layout, "controller", kMaxNameChars);
  doc["layout"]["id"] = cut_text(layout, "id", kMaxIdChars);
  doc["layout"]["name"] = cut_text(layout, "name", kMaxNameChars);
  doc["midiPort"] = cut_text(answer, "midiPort", kMaxPortChars);
  doc["pads"] = filter_valid_pads(*pads);
  doc["sv"] = json_uint_member(answer, "sv").value_or(0);
  return doc;
}

}  // namespace ksrn
