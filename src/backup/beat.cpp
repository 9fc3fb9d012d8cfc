/*
 * Converts heartbeats between the struct and JSON text. Encoding writes each field by hand, while
 * decoding looks every received key up in a table of readers that check type and range before
 * storing. One refused value discards the whole beat, so a caller never sees a half-read one. A
 * new field needs a line in the encoder and an entry in the table. The bounded encoder shortens
 * its own copy of the lists and encodes again until the text fits.
 */
#include "backup/beat.h"

#include "util/json_strict.h"

namespace ksrn {
namespace {

using Reader = bool (*)(Beat&, const Json&);

bool read_text(std::string& out, const Json& v) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}
bool read_bool(bool& out, const Json& v) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}
// Takes non-negative integers only, so 25.0 is refused like -1. The range check precedes the cast:
// 300 for a uint8_t fails here instead of wrapping to 44.
template <class T>
bool read_unsigned(T& out, const Json& v) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0)) return false;
  const uint64_t n = v.get<uint64_t>();
  if (n > std::numeric_limits<T>::max()) return false;
  out = T(n);
  return true;
}
// An unsigned value above INT64_MAX is refused, since converting it would give a negative number.
bool read_signed(int64_t& out, const Json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
  } else if (!v.is_number_integer()) {
    return false;
  }
  out = v.get<int64_t>();
  return true;
}
// Entries are appended as they pass, so a bad one leaves the earlier ones in the list; that does
// no harm because the caller drops the beat on false.
template <class Second, class ReadSecond>
bool read_pairs(std::vector<std::pair<std::string, Second>>& out, const Json& v, ReadSecond read_second) {
  if (!v.is_array()) return false;
  for (const auto& item : v) {
    if (!item.is_array() || item.size() != 2) return false;
    std::pair<std::string, Second> p;
    if (!read_text(p.first, item[0]) || !read_second(p.second, item[1])) return false;
    out.push_back(std::move(p));
  }
  return true;
}

struct Field {
  std::string_view key;
  Reader read;
};

// Lambdas without captures convert to the plain function pointers of Reader, so the table needs no
// allocation. An entry must use the same key text as the encoder, or the value is skipped as
// unknown.
const Field kFields[] = {
    {"m", [](Beat& b, const Json& v) { return read_text(b.m, v); }},
    {"g", [](Beat& b, const Json& v) { return read_text(b.g, v); }},
    {"id", [](Beat& b, const Json& v) { return read_text(b.id, v); }},
    {"n", [](Beat& b, const Json& v) { return read_text(b.n, v); }},
    {"r", [](Beat& b, const Json& v) { return read_unsigned(b.r, v); }},
    {"ver", [](Beat& b, const Json& v) { return read_text(b.ver, v); }},
    {"h", [](Beat& b, const Json& v) { return read_bool(b.h, v); }},
    {"s", [](Beat& b, const Json& v) { return read_text(b.s, v); }},
    {"p", [](Beat& b, const Json& v) { return read_signed(b.p, v); }},
    {"lf", [](Beat& b, const Json& v) { return read_pairs(b.lf, v, read_signed); }},
    {"own",
     [](Beat& b, const Json& v) {
       if (!v.is_array()) return false;
       for (const auto& item : v) {
         if (!item.is_string()) return false;
         b.own.push_back(item.get<std::string>());
       }
       return true;
     }},
    {"f", [](Beat& b, const Json& v) { return read_unsigned(b.f, v); }},
    {"run", [](Beat& b, const Json& v) { return read_bool(b.run, v); }},
    {"fo",
     [](Beat& b, const Json& v) {
       // Null leaves the optional empty, just as a missing key does, whereas an empty string gives
       // a value that is present.
       if (v.is_null()) return true;
       b.fo.emplace();
       return read_text(*b.fo, v);
     }},
    {"t", [](Beat& b, const Json& v) { return read_pairs(b.t, v, read_bool); }},
    {"sh", [](Beat& b, const Json& v) { return read_text(b.sh, v); }},
    {"hp", [](Beat& b, const Json& v) { return read_unsigned(b.hp, v); }},
    {"bye", [](Beat& b, const Json& v) { return read_bool(b.bye, v); }},
    {"inst", [](Beat& b, const Json& v) { return read_text(b.inst, v); }},
};

}  // namespace

std::string encode_beat(const Beat& b) {
  Json j = Json::object();
  j["m"] = b.m;
  j["g"] = b.g;
  j["id"] = b.id;
  j["n"] = b.n;
  j["r"] = b.r;
  j["ver"] = b.ver;
  j["h"] = b.h;
  j["s"] = b.s;
  j["p"] = b.p;
  Json lf = Json::array();
  // Each entry becomes a two-element array such as ["a",120], the only shape read_pairs accepts.
  for (const auto& [k, f] : b.lf) lf.push_back(Json::array({k, f}));
  j["lf"] = std::move(lf);
  j["own"] = b.own;
  j["f"] = b.f;
  j["run"] = b.run;
  j["fo"] = b.fo ? Json(*b.fo) : Json(nullptr);
  Json t = Json::array();
  for (const auto& [k, local] : b.t) t.push_back(Json::array({k, local}));
  j["t"] = std::move(t);
  j["sh"] = b.sh;
  j["hp"] = b.hp;
  j["bye"] = b.bye;
  j["inst"] = b.inst;
  // Indent -1 gives compact text on one line. The replace handler writes U+FFFD for invalid UTF-8,
  // where the default handler would throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Beat> decode_beat(std::string_view bytes) {
  // Peers send far less than a datagram can hold; parsing is bounded by the receive buffer anyway.
  auto parsed = parse_json_strict(bytes);
  // Repeated keys must be refused before the readers run: the list readers append, so a second
  // "own" would add to the first instead of replacing it.
  if (!parsed || !parsed->duplicates.empty() || !parsed->value.is_object()) return std::nullopt;
  Beat beat;
  for (const auto& [key, v] : parsed->value.items()) {
    for (const auto& field : kFields)
      if (field.key == key && !field.read(beat, v)) return std::nullopt;
  }
  return beat;
}

std::string encode_beat_bounded(Beat beat, size_t limit, bool& trimmed) {
  trimmed = false;
  std::string out = encode_beat(beat);
  while (out.size() > limit) {
    const size_t sizes[3] = {beat.lf.size(), beat.own.size(), beat.t.size()};
    // Ties go to "lf" first, then "own": sizes 4, 4 and 2 cut "lf", and the next round, at 3, 4
    // and 2, cuts "own".
    const size_t longest = sizes[0] >= sizes[1] && sizes[0] >= sizes[2] ? 0 : sizes[1] >= sizes[2] ? 1 : 2;
    if (sizes[longest] == 0) break;  // only the fixed fields are left; nothing more to drop
    // Cut a quarter (at least one) so a huge list shrinks in a few rounds.
    const size_t keep = sizes[longest] - std::max<size_t>(1, sizes[longest] / 4);
    if (longest == 0) beat.lf.resize(keep);
    else if (longest == 1) beat.own.resize(keep);
    else beat.t.resize(keep);
    trimmed = true;
    // Encoded afresh after each cut, because escaping and number lengths make the bytes saved by a
    // dropped entry hard to predict.
    out = encode_beat(beat);
  }
  return out;
}

}  // namespace ksrn
