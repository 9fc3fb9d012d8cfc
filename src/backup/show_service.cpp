/*
 * Serves this machine's light session and its songs over HTTP to the machines that follow it.
 * backup_http_loop keeps a server up while backup is enabled; each request reaches show_answer,
 * which has route_show_request pick the show or audio route and turns the reply into a response.
 * The show answer names each song by content key and length, the same form the audio route parses,
 * so a client can put the reference into its next request unchanged. A route that refuses returns
 * a default ShowServiceReply.
 */
#include "backup/show_service.h"

#include <map>
#include <thread>

#include "backup/config.h"
#include "backup/flags.h"
#include "backup/machine_id.h"
#include "backup/show_hash.h"
#include "platform/http_server.h"
#include "project/audio_refs.h"
#include "project/session_store.h"
#include "util/json.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

ShowServiceReply show_route(std::string_view query) {
  // The query is compared in its encoded form and never decoded: group "a b" must arrive as
  // g=a%20b, and lower-case hex digits in an escape do not match. One matching parameter among
  // several is enough.
  const std::string want = "g=" + percent_encode(read_backup_config().group);
  bool accepted = false;
  size_t start = 0;
  for (;;) {
    const size_t amp = query.find('&', start);
    if (query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start) == want) accepted = true;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  if (!accepted) return {};
  auto light = read_light_session();
  if (!light) return {};
  return ShowServiceReply{200, "application/json", show_reply_json(*light, read_backup_config().name), nullptr};
}

ShowServiceReply audio_route(std::string_view rest) {
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return {};
  const auto key = parse_hex_u64(rest.substr(0, dash));
  const auto length = parse_dec_u64(rest.substr(dash + 1));
  if (!key || !length) return {};
  // The lookup goes by content key, so the keys are awaited first, and before the lock is taken,
  // as show_reply_json does too.
  wait_for_audio_keys();
  AudioStoreLock lock;
  if (lock.poisoned()) return {};
  const auto id = find_audio_id_by_key(lock.store(), *key, *length);
  const StoredAudio* song = id ? find_audio(lock.store(), *id) : nullptr;
  if (!song || !song->data) return {};
  // The reply shares the stored bytes instead of copying the song. A mime type that is not plain
  // ASCII is left empty, and show_answer then sets no Content-Type.
  return ShowServiceReply{200, is_ascii(song->mime) ? song->mime : std::string(), "", song->data};
}

}  // namespace

std::optional<uint64_t> parse_dec_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Tests before multiplying, so v never wraps. At v = 1844674407370955161 a last digit 5 gives
    // exactly UINT64_MAX and passes; for 6 the limit is one lower and the text is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so "é" in UTF-8 becomes %C3%A9. The unsigned type keeps both kHex indexes
  // within 0 to 15.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string show_reply_json(const std::string& light, const std::string& from) {
  Json audio = Json::object();
  {
    // Collecting in a map gives one entry per id, added in byte order of the ids.
    std::map<std::string, Json> sorted;
    wait_for_audio_keys();
    AudioStoreLock lock;
    // With a poisoned store the show still goes out, with an empty audio object; a song without
    // data is likewise left out.
    if (!lock.poisoned()) {
      for (const auto& id : list_audio_refs(light)) {
        const StoredAudio* a = find_audio(lock.store(), id);
        if (!a || !a->data) continue;
        Json ref = Json::object();
        // Key 0x10 with 5000 bytes gives "0000000000000010-5000". The receiver checks the download
        // against both parts.
        ref["f"] = hex16(a->key.get()) + "-" + std::to_string(a->data->size());
        ref["mime"] = a->mime;
        sorted[id] = std::move(ref);
      }
    }
    for (auto& [id, ref] : sorted) audio[id] = std::move(ref);
  }
  Json out = Json::object();
  out["audio"] = std::move(audio);
  out["from"] = from;
  out["light"] = light;
  // Hashes the very text being sent rather than taking current_show_hash, which may be the
  // leader's hash after an apply or belong to another push.
  out["sh"] = hex16(show_fingerprint(light));
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ShowServiceReply route_show_request(std::string_view target) {
  const size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  if (path == "/show") {
    std::string_view query;
    if (q != std::string_view::npos) {
      query = target.substr(q + 1);
      // A second question mark ends the query: "/show?g=a?x" leaves "g=a".
      query = query.substr(0, query.find('?'));
    }
    return show_route(query);
  }
  constexpr std::string_view kAudio = "/audio/";
  if (path.size() > kAudio.size() && path.starts_with(kAudio)) return audio_route(path.substr(kAudio.size()));
  return {};
}

namespace {

HttpResponse show_answer(const HttpRequest& req) {
  ShowServiceReply r = route_show_request(req.target);
  HttpResponse res;
  res.status = r.status;
  if (r.song) {
    res.shared_body = std::string_view(reinterpret_cast<const char*>(r.song->data()), r.song->size());
    // shared_body only points at the song's bytes; owner keeps them alive for as long as the
    // response exists, even if the store drops the song.
    res.owner = r.song;
  } else {
    res.body = std::move(r.body);
  }
  if (!r.content_type.empty()) res.set_header("Content-Type", r.content_type);
  return res;
}

}  // namespace

// Never returns, so it needs a thread of its own. The server lives for one pass of the loop:
// turning backup off destroys it, and turning it on again builds a new one with the port read
// afresh. A failed bind or start is tried again after 2 s.
void backup_http_loop() {
  for (;;) {
    if (!BACKUP_FLAGS.enabled.load()) {
      std::this_thread::sleep_for(300ms);
      continue;
    }
    // A following machine asks for one thing at a time: one address gets at most two connections, so a slow
    // or hostile peer holds nothing but its own sockets.
    HttpServer server({.thread_name = "backup-http",
                       .workers = 2,
                       .connections_per_peer = 2,
                       .head_deadline = std::chrono::seconds(5),
                       .body_deadline = std::chrono::seconds(10),
                       .max_body = 4096,  // requests are bodiless GETs
                       .handler = show_answer});
    if (server.bind("0.0.0.0", backup_http_port()) < 0 || !server.start()) {
      std::this_thread::sleep_for(2s);
      continue;
    }
    // The port closes within one look after backup is turned off.
    while (BACKUP_FLAGS.enabled.load()) std::this_thread::sleep_for(300ms);
  }
}

}  // namespace ksrn
