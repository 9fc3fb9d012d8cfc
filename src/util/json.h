#pragma once
// JSON as every subsystem uses it. Ordered objects, because answers, files and events keep the key order
// their formats give; on parse, of duplicate keys the last one counts.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

using Json = nlohmann::ordered_json;

// Parses a whole text; nullopt when it is not JSON (or has anything but white space after the value), or
// when it passes the nesting or size bounds of util/json_limits.h.
std::optional<Json> parse_json(std::string_view text);

// Why a text is not JSON within those bounds, in the reader's own words made valid UTF-8 (the reader quotes
// the bytes it stopped at); empty when it is.
std::string json_error_text(std::string_view text);

// A 32-bit float as a JSON number that prints in the shortest form reading back to the same float
// (0.1f prints as 0.1, not 0.10000000149011612). Not finite gives null.
Json json_f32(float value);

// A double for JSON: not finite gives null.
Json json_f64(double value);

// Plain (never exponent) notation with the shortest digits that read back, ".0" when there is no fraction:
// 12.0, 100000000000000000000.0, 0.00000015. Used in the system's error texts.
std::string format_plain_number(double value);

}  // namespace ksrn
