#include "backup/show_fetch.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "backup/config.h"
#include "backup/flags.h"
#include "backup/machine_id.h"
#include "backup/net_loop.h"
#include "backup/show_hash.h"
#include "backup/show_service.h"
#include "project/audio_refs.h"
#include "project/audio_store.h"
#include "util/json_strict.h"
#include "util/os_error.h"
#include "util/tcp_connection.h"
#include "util/test_limit.h"
#include "util/thread_name.h"
#include "util/utf8.h"

namespace ksrn {
namespace {

Json fetching_state(const std::string& from) {
  Json s = Json::object();
  s["from"] = from;
  s["state"] = "fetching";
  return s;
}

struct AudioRefIn {
  std::string f;
  std::string mime;
};

struct ShowAnswer {
  std::map<std::string, AudioRefIn> audio;
  std::string from;
  std::string light;
  std::string sh;
};

// The ShowReply rules: "sh" and "light" texts required, "audio" and "from" optional, no key twice in the
// answer's object, only white space after it.
std::variant<ShowAnswer, std::string> read_show_answer(std::string_view body) {
  auto p = parse_json_strict(body);
  if (!p) {
    std::string why = json_error_text(body);
    return why.empty() ? std::string("invalid JSON") : why;
  }
  StrictJson parsed = std::move(*p);
  const Json& v = parsed.value;
  if (!v.is_object()) return std::string("invalid type: expected struct ShowReply");
  if (parsed.duplicate_at({})) return std::string("duplicate field in ShowReply");
  ShowAnswer a;
  bool has_sh = false, has_light = false;
  for (const auto& [key, item] : v.items()) {
    if (key == "sh" || key == "light" || key == "from") {
      if (!item.is_string()) return "invalid type: " + describe_json_value(item) + ", expected a string";
      (key == "sh" ? a.sh : key == "light" ? a.light : a.from) = item.get<std::string>();
      (key == "sh" ? has_sh : has_light) |= key != "from";
    } else if (key == "audio") {
      if (!item.is_object()) return "invalid type: " + describe_json_value(item) + ", expected a map";
      for (const auto& [id, ref] : item.items()) {
        if (!ref.is_object()) return "invalid type: " + describe_json_value(ref) + ", expected struct AudioRef";
        AudioRefIn r;
        auto f = ref.find("f");
        if (f == ref.end()) return std::string("missing field `f`");
        if (!f->is_string()) return "invalid type: " + describe_json_value(*f) + ", expected a string";
        r.f = f->get<std::string>();
        if (auto m = ref.find("mime"); m != ref.end()) {
          if (!m->is_string()) return "invalid type: " + describe_json_value(*m) + ", expected a string";
          r.mime = m->get<std::string>();
        }
        a.audio[id] = std::move(r);
      }
    }
  }
  if (!has_sh) return std::string("missing field `sh`");
  if (!has_light) return std::string("missing field `light`");
  return a;
}

// The integer reader's messages for a content key.
std::variant<uint64_t, std::string> read_key(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::string("cannot parse integer from empty string");
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string("invalid digit found in string");
  auto v = parse_hex_u64(text);
  if (!v) return std::string("number too large to fit in target type");
  return *v;
}

// The whole show answer's time; a song has it too, plus its length at a slow network's pace.
std::chrono::milliseconds show_deadline() {
  return std::chrono::milliseconds(lowered_by_test_switch("KSRN_TEST_SHOW_DEADLINE_MS", 60'000));
}
constexpr uint64_t kSongBytesPerMs = 1000;  // 1 MB/s
constexpr auto kConnectTimeout = std::chrono::milliseconds(2000);
constexpr size_t kReadSize = 64 * 1024;
// A show service's head is a few short lines; a longer one is no answer of it.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// The whole sync, show and songs: a leader announcing thousands of songs and dripping each within its own
// time would otherwise keep this machine fetching for days, following nobody else meanwhile.
std::chrono::milliseconds sync_deadline() {
  return std::chrono::milliseconds(lowered_by_test_switch("KSRN_TEST_SYNC_DEADLINE_MS", 20 * 60'000));
}

void show_fetch_thread(const std::string& from, const std::string& address, uint16_t port) {
  FetchResult r = fetch_show(address, port, from);
  if (!r.error.empty()) {
    Json s = Json::object();
    s["error"] = r.error;
    s["from"] = from;
    s["state"] = "error";
    set_sync_state(std::move(s));
  } else {
    emit_backup_event("backup-show", r.payload);
  }
  BACKUP_FLAGS.fetching.store(false);
}

}  // namespace

HttpGetResult http_get(const std::string& address, uint16_t port, const std::string& path, int read_timeout_s,
                       size_t limit, std::chrono::milliseconds deadline) {
  using SteadyClock = std::chrono::steady_clock;
  const auto end = SteadyClock::now() + deadline;
  const auto left = [&] { return std::chrono::duration_cast<std::chrono::microseconds>(end - SteadyClock::now()); };
  const auto failed = [] { return HttpGetResult{"", os_error_text(errno)}; };
  const std::chrono::microseconds read_timeout = std::chrono::seconds(read_timeout_s);
  TcpConnection conn;
  // At least a millisecond: a deadline the sync has used up must not become a wait without end.
  if (!conn.connect(address, port, std::clamp(deadline, std::chrono::milliseconds(1), kConnectTimeout))) return failed();
  conn.set_no_delay();
  conn.set_timeout(SO_SNDTIMEO, std::min(read_timeout, left()));
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  if (!conn.send_all("GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")) return failed();

  // The answer is read until the leader closes the connection. Every part of it has its bound: the head,
  // the body, the whole answer's time (each read's time-out alone lets a peer drip it for ever).
  std::string head, body;
  bool in_body = false;
  std::vector<char> chunk(kReadSize);
  for (;;) {
    const auto remaining = left();
    if (remaining <= std::chrono::microseconds::zero()) return {"", "answer too slow"};
    conn.set_timeout(SO_RCVTIMEO, std::min(read_timeout, remaining));
    const ssize_t n = conn.receive(chunk.data(), chunk.size());
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return failed();
      if (left() <= std::chrono::microseconds::zero()) return {"", "answer too slow"};
      errno = ETIMEDOUT;
      return failed();
    }
    if (n == 0) break;
    const std::string_view bytes(chunk.data(), size_t(n));
    if (in_body) {
      body.append(bytes);
    } else {
      const size_t from = head.size() < 3 ? 0 : head.size() - 3;
      head.append(bytes);
      const size_t cut = head.find("\r\n\r\n", from);
      if (cut == std::string::npos) {
        if (head.size() > kMaxHeadBytes) return {"", "bad reply"};
        continue;
      }
      body = head.substr(cut + 4);
      head.resize(cut);
      in_body = true;
      if (!head.starts_with("HTTP/1.1 200") && !head.starts_with("HTTP/1.0 200")) {
        // The peer's bytes, shown in the status.
        const std::string line = utf8_lossy(std::string_view(head).substr(0, head.find("\r\n")));
        return {"", line.empty() ? "error" : line};
      }
    }
    // The cap holds whatever the peer claims about its length.
    if (body.size() > limit) return {"", "answer too large"};
  }
  if (!in_body) return {"", "bad reply"};
  return {std::move(body), ""};
}

FetchResult fetch_show(const std::string& address, uint16_t port, const std::string& from) {
  set_sync_state(fetching_state(from));
  using SteadyClock = std::chrono::steady_clock;
  const auto sync_end = SteadyClock::now() + sync_deadline();
  // The time a request may take: its own, within what is left of the sync's.
  const auto within_sync = [&](std::chrono::milliseconds own) {
    return std::min(own, std::chrono::duration_cast<std::chrono::milliseconds>(sync_end - SteadyClock::now()));
  };
  const auto too_slow = [&](const std::string& error) {
    return error == "answer too slow" && SteadyClock::now() >= sync_end ? std::string("sync too slow") : error;
  };
  const std::string path = "/show?g=" + percent_encode(read_backup_config().group);
  HttpGetResult got = http_get(address, port, path, 10, kMaxShowBytes, within_sync(show_deadline()));
  if (!got.ok()) return {nullptr, too_slow(got.error)};
  auto read = read_show_answer(got.body);
  if (auto* e = std::get_if<std::string>(&read)) return {nullptr, *e};
  ShowAnswer& answer = std::get<ShowAnswer>(read);
  const size_t n = answer.audio.size();
  uint64_t downloads = 0;
  std::unordered_map<std::string, std::string> renames;
  for (const auto& [id, ref] : answer.audio) {
    const size_t dash = ref.f.find('-');
    if (dash == std::string::npos) return {nullptr, "bad audio ref"};
    auto key = read_key(std::string_view(ref.f).substr(0, dash));
    if (auto* e = std::get_if<std::string>(&key)) return {nullptr, *e};
    const auto length = parse_dec_u64(std::string_view(ref.f).substr(dash + 1));
    if (!length) return {nullptr, "bad length"};
    {
      wait_for_audio_keys();
      AudioStoreLock lock;
      if (!lock.poisoned())
        if (auto local = find_audio_id_by_key(lock.store(), std::get<uint64_t>(key), *length)) {
          renames[id] = *local;
          continue;
        }
    }
    ++downloads;
    Json state = Json::object();
    state["audio"] = downloads;
    state["from"] = from;
    state["of"] = n;
    state["state"] = "fetching";
    set_sync_state(std::move(state));
    // No song larger than an upload may be; one byte beyond the announced length is enough to know the
    // song is not what was announced.
    if (*length > kMaxSongBytes) return {nullptr, "song " + ref.f + " too large"};
    if (SteadyClock::now() >= sync_end) return {nullptr, "sync too slow"};
    const auto song_deadline = show_deadline() + std::chrono::milliseconds(*length / kSongBytesPerMs);
    HttpGetResult song =
        http_get(address, port, "/audio/" + ref.f, 120, size_t(*length) + 1, within_sync(song_deadline));
    if (!song.ok())
      return {nullptr, song.error == "answer too large" ? "song " + ref.f + " incomplete" : too_slow(song.error)};
    if (song.body.size() != *length) return {nullptr, "song " + ref.f + " incomplete"};
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(song.body.data()), song.body.size());
    if (content_key(bytes) != std::get<uint64_t>(key)) return {nullptr, "song " + ref.f + " damaged"};
    AudioStoreLock lock;
    if (lock.poisoned()) return {nullptr, "audio store"};
    auto data = std::make_shared<const AudioBytes>(bytes.begin(), bytes.end());
    renames[id] = insert_audio(lock.store(), ref.mime.empty() ? "audio/mpeg" : ref.mime, data, std::get<uint64_t>(key));
  }
  const std::string light = rename_audio_refs(answer.light, renames);
  Json received = Json::object();
  received["from"] = answer.from.empty() ? from : answer.from;
  received["songs"] = downloads;
  received["state"] = "received";
  set_sync_state(std::move(received));
  Json payload = Json::object();
  payload["from"] = answer.from;
  payload["light"] = light;
  payload["sh"] = answer.sh;
  payload["songs"] = downloads;
  return {std::move(payload), ""};
}

void start_show_fetch(const std::string& from, const std::string& address, uint16_t port) {
  try {
    spawn_named("backup-fetch", [from, address, port] { show_fetch_thread(from, address, port); }).detach();
  } catch (const std::exception&) {
    BACKUP_FLAGS.fetching.store(false);  // a flag left set would stop every later fetch
  }
}

}  // namespace ksrn
