#pragma once
// Audio placeholders: in the project text a song is the JSON string "@@AUDIO:<id>@@". These operations work
// on the text, never parse it: an opening is a double quote that opens a string (no backslash escapes it) +
// "@@AUDIO:", its closing the first "@@" + double quote after it, the candidate id the text between. A string
// that merely ends in those characters (x\"@@AUDIO:a1@@) is text, not a song.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ksrn {

inline constexpr std::string_view kPlaceholderOpen = "\"@@AUDIO:";
inline constexpr std::string_view kPlaceholderClose = "@@\"";

// A lower-case ASCII letter followed by one or more ASCII digits: "a1", "t12"; not "a", "A1", "ab1", "a1b".
bool is_valid_audio_id(std::string_view id);

// The quoted placeholder of an id.
std::string audio_placeholder(std::string_view id);

// One placeholder occurrence found by the scan.
struct PlaceholderMatch {
  size_t open;   // position of the opening's double quote
  size_t close;  // position just after the closing's double quote
  std::string_view id;
};

// Finds the next valid placeholder at or after pos. After an opening whose candidate is no valid id the
// scan resumes right after that opening, so a stray "@@AUDIO:" cannot hide the placeholder that follows.
// An opening without any closing ends the scan.
std::optional<PlaceholderMatch> next_placeholder(std::string_view text, size_t pos);

// The distinct valid ids of the text's placeholders, in order of first appearance.
std::vector<std::string> list_audio_refs(std::string_view text);

// Replaces each valid placeholder whose id is in the map by the placeholder of the mapped id.
std::string rename_audio_refs(std::string_view text, const std::unordered_map<std::string, std::string>& map);

}  // namespace ksrn
