/*
 * Words the errors of argument extraction and looks up a call's arguments and headers. The
 * converters describe a mismatched value with describe_json_value and throw the reason; Call then
 * wraps it with extract_error_text, which adds the argument and the command.
 */
#include "app/command.h"

#include <algorithm>
#include <cctype>

namespace ksrn {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + v.dump();
    // Read as unsigned because values above the int64_t maximum are stored in this kind.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_plain_number(v.get<double>()) + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string unsigned_type_name(int bits) { return "u" + std::to_string(bits); }

std::string text_too_long(size_t bytes, size_t max_bytes) {
  return "invalid length " + std::to_string(bytes) + ", expected a text of at most " + std::to_string(max_bytes) +
         " bytes";
}

// A key that holds null gives a pointer to that null, not nullptr; arg and opt_arg rely on the
// difference.
const Json* Call::find(std::string_view key) const {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

std::optional<std::string> Call::header(std::string_view key) const {
  std::string lower(key);
  // Only the requested name is lowered, since the stored ones already are. The unsigned char
  // parameter keeps tolower defined for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = headers.find(lower);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string Call::extract_error_text(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + name + "`: " + std::string(reason);
}

}  // namespace ksrn
