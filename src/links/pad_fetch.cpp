#include "links/pad_fetch.h"

#include <sys/socket.h>

#include <system_error>

#include "links/bpm_link.h"
#include "links/http_response.h"
#include "links/pad_keys.h"
#include "util/tcp_connection.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

constexpr auto kDeadline = std::chrono::milliseconds(1500);
constexpr auto kFailurePause = std::chrono::seconds(3);
constexpr size_t kReadSize = 16384;
// The body limit plus room for the head and the chunk framing.
constexpr size_t kMaxRaw = kMaxResponseBody + 64 * 1024;
// The header that marks a request from a sibling of the same maker; its value is a fixed marker.
constexpr std::string_view kLinkMarker = "1";

// The complete 200 answer's body, or nullopt for every kind of failure.
std::optional<std::string> fetch_body(PadLink& link, uint16_t port) {
  const MonoTime deadline = link.clock->now() + kDeadline;
  TcpConnection conn;
  if (!conn.connect("127.0.0.1", port, kDeadline)) return std::nullopt;
  conn.set_no_delay();
  conn.set_timeout(SO_SNDTIMEO, kDeadline);
  if (!conn.send_all(pad_fetch_request(port))) return std::nullopt;

  std::string buffer;
  std::vector<char> chunk(kReadSize);
  HttpParse parsed;
  for (;;) {
    parsed = parse_http_response(buffer, false);
    if (parsed.kind != HttpParse::Kind::Incomplete) break;
    const auto left = deadline - link.clock->now();
    if (left <= MonoTime::duration::zero()) return std::nullopt;
    conn.set_timeout(SO_RCVTIMEO, std::chrono::duration_cast<std::chrono::microseconds>(left));
    const ssize_t n = conn.receive(chunk.data(), chunk.size());
    if (n < 0) return std::nullopt;
    if (n == 0) {
      parsed = parse_http_response(buffer, true);
      break;
    }
    buffer.append(chunk.data(), static_cast<size_t>(n));
    if (buffer.size() > kMaxRaw) return std::nullopt;
  }
  if (parsed.kind != HttpParse::Kind::Complete || parsed.status != 200) return std::nullopt;
  return std::move(parsed.body);
}

void record_failure(PadLink& link) {
  std::lock_guard lock(link.failed_mu);
  link.fetch_failed_at = link.clock->now();
}

}  // namespace

std::string pad_fetch_request(uint16_t port) {
  return "GET /pads HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Vantorel-Link: " +
         std::string(kLinkMarker) + "\r\nAccept: */*\r\nUser-Agent: Kestrune/" + std::string(kProgramVersion) +
         "\r\nConnection: close\r\n\r\n";
}

void start_pad_fetch(PadLink& link) {
  {
    std::lock_guard lock(link.failed_mu);
    if (link.fetch_failed_at) {
      const MonoTime now = link.clock->now();
      if (*link.fetch_failed_at > now || now - *link.fetch_failed_at < kFailurePause) return;
    }
  }
  if (link.fetch_running.exchange(true)) return;
  // This fetch starts after every announcement heard so far.
  link.fetch_again.store(false);
  const uint16_t port = link.http_port.load();
  try {
    spawn_named("pad-link-http", [&link, port] { pad_link_fetch_pads(link, port); }).detach();
  } catch (const std::system_error&) {
    link.fetch_running.store(false);
  }
}

void pad_link_fetch_pads(PadLink& link, uint16_t port) {
  for (;;) {
    const auto body = fetch_body(link, port);
    if (!body || !accept_pad_answer(link, *body)) record_failure(link);
    link.fetch_running.store(false);
    // An announcement heard during this fetch fetches again, whatever this one's outcome (an announcement
    // lifts the pause after a failure). Cleared only by whoever takes the running flag next, so a notice
    // set just after the flag dropped is seen either here or by the fetch start_pad_fetch begins.
    if (!link.fetch_again.load() || link.fetch_running.exchange(true)) return;
    link.fetch_again.store(false);
    port = link.http_port.load();
  }
}

bool accept_pad_answer(PadLink& link, std::string_view body) {
  const auto answer = parse_json(body);
  if (!answer) return false;
  auto doc = build_pad_document(*answer);
  if (!doc) return false;
  {
    std::lock_guard lock(link.failed_mu);
    link.fetch_failed_at.reset();
  }
  {
    std::lock_guard lock(link.info_mu);
    link.info.layout = (*doc)["layout"]["name"].get<std::string>();
    link.info.controller = (*doc)["layout"]["controller"].get<std::string>();
    link.info.pads = (*doc)["pads"].size();
  }
  {
    std::lock_guard lock(link.doc_mu);
    link.document = *doc;
  }
  clear_pad_hash_cache(link);
  if (const auto app = link.app.get()) (void)app->emit("lanternix-pads", *doc);
  // Written last: a "welcome" seeing the new version knows the document is already in place.
  link.pads_version.store((*doc)["sv"].get<uint64_t>());
  if (link.up.load()) emit_pad_link(link);
  return true;
}

Json pad_link_pads(PadLink& link) {
  clear_pad_hash_cache(link);
  std::lock_guard lock(link.doc_mu);
  return link.document ? *link.document : Json(nullptr);
}

}  // namespace ksrn
