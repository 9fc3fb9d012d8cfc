#pragma once
// One front-end call and its answer, and the argument extraction every handler shares.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/shell.h"
#include "util/json.h"

namespace ksrn {

using Bytes = std::vector<uint8_t>;

// Exactly one of: a JSON value (null included), raw bytes, or an error text the front end's call rejects with.
struct Answer {
  enum class Kind { Value, Raw, Error };
  Kind kind = Kind::Value;
  Json value;
  Bytes bytes;
  std::string error;

  static Answer json(Json v) { return Answer{Kind::Value, std::move(v), {}, {}}; }
  static Answer null() { return json(nullptr); }
  static Answer raw(Bytes b) { return Answer{Kind::Raw, nullptr, std::move(b), {}}; }
  static Answer fail(std::string text) { return Answer{Kind::Error, nullptr, {}, std::move(text)}; }
  bool ok() const { return kind != Kind::Error; }
};

// A value that does not convert; the reason becomes the tail of the extraction error text.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole extraction error ("invalid args `key` for command `cmd`: reason"); the handler never runs.
struct ExtractError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a JSON value becomes a handler parameter. Subsystems specialise it for their records
// (OscArg, Schedule, ...) and throw ArgError with the reason on a mismatch.
template <class T, class = void>
struct ArgConverter;

std::string describe_json_value(const Json& v);  // "string \"x\"", "integer `-1`", "floating point `1.5`", ...

template <>
struct ArgConverter<std::string> {
  static std::string convert(const Json& v) {
    if (!v.is_string()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected a string");
    return v.get<std::string>();
  }
};

template <>
struct ArgConverter<bool> {
  static bool convert(const Json& v) {
    if (!v.is_boolean()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected a boolean");
    return v.get<bool>();
  }
};

template <>
struct ArgConverter<double> {
  static double convert(const Json& v) {
    if (!v.is_number()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected f64");
    return v.get<double>();
  }
};

std::string unsigned_type_name(int bits);

// Unsigned integers: a negative number, a fraction or a value beyond the type is refused.
template <class T>
struct ArgConverter<T, std::enable_if_t<std::is_unsigned_v<T> && !std::is_same_v<T, bool>>> {
  static T convert(const Json& v) {
    const std::string expected = unsigned_type_name(std::numeric_limits<T>::digits);
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
      const uint64_t n = v.get<uint64_t>();
      if (n > std::numeric_limits<T>::max())
        throw ArgError("invalid value: integer `" + std::to_string(n) + "`, expected " + expected);
      return static_cast<T>(n);
    }
    if (v.is_number_integer())
      throw ArgError("invalid value: integer `" + std::to_string(v.get<int64_t>()) + "`, expected " + expected);
    throw ArgError("invalid type: " + describe_json_value(v) + ", expected " + expected);
  }
};

template <class T>
struct ArgConverter<std::vector<T>> {
  static std::vector<T> convert(const Json& v) {
    if (!v.is_array()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(ArgConverter<T>::convert(item));
    return out;
  }
};

// Texts that are only ever short (addresses, labels, names) are bounded where a call is decoded, so an
// oversized one is refused before anything copies, keeps or sends it.
std::string text_too_long(size_t bytes, size_t max_bytes);

// A text argument of at most N bytes.
template <size_t N>
struct BoundedText {
  std::string text;
};

template <size_t N>
struct ArgConverter<BoundedText<N>> {
  static BoundedText<N> convert(const Json& v) {
    if (v.is_string() && v.get_ref<const std::string&>().size() > N)
      throw ArgError(text_too_long(v.get_ref<const std::string&>().size(), N));
    return {ArgConverter<std::string>::convert(v)};
  }
};

// A map of texts: at most `Entries` entries, keys of at most `Key` bytes, texts of at most `Text` bytes.
template <size_t Entries, size_t Key, size_t Text>
struct BoundedTextMap {
  std::map<std::string, std::string> map;
};

template <size_t Entries, size_t Key, size_t Text>
struct ArgConverter<BoundedTextMap<Entries, Key, Text>> {
  static BoundedTextMap<Entries, Key, Text> convert(const Json& v) {
    if (!v.is_object()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected a map");
    if (v.size() > Entries)
      throw ArgError("invalid length " + std::to_string(v.size()) + ", expected at most " + std::to_string(Entries) +
                     " entries");
    BoundedTextMap<Entries, Key, Text> out;
    for (const auto& [k, item] : v.items()) {
      if (k.size() > Key) throw ArgError("key: " + text_too_long(k.size(), Key));
      out.map[k] = ArgConverter<BoundedText<Text>>::convert(item).text;
    }
    return out;
  }
};

template <>
struct ArgConverter<Json> {
  static Json convert(const Json& v) { return v; }
};

// One call as the dispatcher hands it to a handler.
struct Call {
  std::string name;
  Json args;                                   // the arguments object; anything else counts as no arguments
  Bytes body;                                  // raw body (audio_chunk)
  std::map<std::string, std::string> headers;  // lower-case header names
  std::string label;                           // the calling window's label
  AppHandle app;

  // Required parameter: absent key (or arguments that are not an object) and conversion failures throw
  // ExtractError with the system's text.
  template <class T>
  T arg(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throw ExtractError(extract_error_text(key, "command " + name + " missing required key " + std::string(key)));
    return convert<T>(key, *v);
  }

  // Optional parameter: absence and null give nullopt.
  template <class T>
  std::optional<T> opt_arg(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return convert<T>(key, *v);
  }

  std::optional<std::string> header(std::string_view key) const;
  std::string extract_error_text(std::string_view key, std::string_view reason) const;

 private:
  const Json* find(std::string_view key) const;
  template <class T>
  T convert(std::string_view key, const Json& v) const {
    try {
      return ArgConverter<T>::convert(v);
    } catch (const ArgError& e) {
      throw ExtractError(extract_error_text(key, e.what()));
    }
  }
};

using Handler = std::function<Answer(const Call&)>;

}  // namespace ksrn
