#pragma once
// The one set of rules by which every record of a schedule document is read: a JSON object walked in byte
// order of its keys (keys of no field ignored, required fields tested afterwards in declaration order) or a
// JSON array of the fields in declaration order. The first failure ends the whole document with one text,
// so every machine reports the same first error for the same document.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "util/json.h"

namespace ksrn::sched_read {

[[noreturn]] inline void invalid_type(const Json& v, std::string_view expected) {
  throw ArgError("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}
[[noreturn]] inline void invalid_value(const Json& v, std::string_view expected) {
  throw ArgError("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
}
[[noreturn]] inline void invalid_length(size_t n, std::string_view expected) {
  throw ArgError("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

std::string text(const Json& v);
bool boolean(const Json& v);
int64_t i64(const Json& v);
uint64_t u64(const Json& v);
uint32_t u32(const Json& v);
uint16_t u16(const Json& v);
double f64(const Json& v);
std::vector<std::string> texts(const Json& v);

template <class T, class F>
std::vector<T> list(const Json& v, F&& read_item) {
  if (!v.is_array()) invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_item(item));
  return out;
}

template <class T>
struct Field {
  std::string_view key;
  bool required;
  void (*read)(T& record, const Json& value);
};

// Reads one record. `name` is the record's type name ("SchedClip"); the first `required` fields of the
// declaration are the required ones in the positional form too.
template <class T, size_t N>
T record(const Json& v, const std::array<Field<T>, N>& fields, std::string_view name, T record = {}) {
  const std::string struct_name = "struct " + std::string(name);
  size_t required = 0;
  for (const auto& f : fields)
    if (f.required) ++required;
  if (v.is_array()) {
    const size_t n = v.size();
    for (size_t i = 0; i < std::min(n, N); ++i) fields[i].read(record, v[i]);
    if (n < required) invalid_length(n, struct_name + " with " + std::to_string(N) + " elements");
    if (n > N) invalid_length(n, "fewer elements in array");
    return record;
  }
  if (!v.is_object()) invalid_type(v, struct_name);
  std::vector<std::pair<const std::string*, const Json*>> keys;
  keys.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) keys.emplace_back(&it.key(), &it.value());
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::array<bool, N> present{};
  for (const auto& [key, value] : keys) {
    for (size_t i = 0; i < N; ++i) {
      if (fields[i].key != *key) continue;
      if (present[i]) throw ArgError("duplicate field `" + *key + "`");
      fields[i].read(record, *value);
      present[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < N; ++i)
    if (fields[i].required && !present[i]) throw ArgError("missing field `" + std::string(fields[i].key) + "`");
  return record;
}

}  // namespace ksrn::sched_read
