#include "links/bpm_http.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "midi/midi_udp_test.h"
#include "platform/http_server.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr int kPortTries = 11;
// Admission is decided on the head, so a request beyond the limit is answered "busy" at once; the workers
// only run requests that are whole.
constexpr size_t kWorkers = 2;
// Everything comes from this machine (the sibling, the tests): the cap only bounds sockets.
constexpr size_t kConnectionsPerPeer = 64;
constexpr size_t kMaxDrained = 64u << 20;
constexpr std::string_view kPlain = "text/plain; charset=UTF-8";

// Ids are made of these; whatever follows (a query, a further path) is not part of the id.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// What HTTP allows in a header value: visible characters, blanks and tabs, bytes from 0x80 up.
bool is_header_value(std::string_view v) {
  for (const char ch : v) {
    const auto c = static_cast<uint8_t>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

BpmHttpReply text_reply(int status, std::string body) {
  BpmHttpReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

BpmHttpReply audio_reply(std::string_view rest, SharedAudioStore& shared) {
  size_t n = 0;
  while (n < rest.size() && is_id_char(rest[n])) ++n;
  const std::string_view id = rest.substr(0, n);
  std::string mime;
  AudioData data;
  {
    AudioStoreLock lock(shared);
    if (lock.poisoned()) return text_reply(404, "no such audio");
    const StoredAudio* song = find_audio(lock.store(), id);
    if (!song) return text_reply(404, "no such audio");
    mime = song->mime;
    data = song->data;
  }
  BpmHttpReply r;
  r.song = std::move(data);
  if (mime.empty()) {
    r.content_type = "application/octet-stream";
  } else if (is_header_value(mime)) {
    r.content_type = mime;
  } else {
    r.content_type = std::nullopt;
  }
  return r;
}

BpmHttpReply pads_reply(const AppHandle& app, const std::function<std::optional<std::string>()>& read_body) {
  const auto body = read_body();
  if (!body || !is_valid_utf8(*body)) return text_reply(400, "bad json");
  const auto value = parse_json(*body);
  if (!value) return text_reply(400, "bad json");
  (void)app.emit("bpm-pads", *value);
  return text_reply(200, "ok");
}

// Holds one place among the admitted requests until the answer has been written.
class InFlightSlot {
 public:
  explicit InFlightSlot(std::atomic<uint64_t>& count) : count_(count) {}
  ~InFlightSlot() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  InFlightSlot(const InFlightSlot&) = delete;
  InFlightSlot& operator=(const InFlightSlot&) = delete;

  // Takes a place when fewer than the limit are taken; nullptr otherwise.
  static std::shared_ptr<InFlightSlot> admit(std::atomic<uint64_t>& count) {
    uint64_t n = count.load(std::memory_order_acquire);
    do {
      if (n >= kBpmMaxInFlight) return nullptr;
    } while (!count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
    return std::make_shared<InFlightSlot>(count);
  }

 private:
  std::atomic<uint64_t>& count_;
};

struct BpmService {
  BpmService(BpmLink& l, AppHandle a) : link(l), app(std::move(a)) {}
  BpmLink& link;
  AppHandle app;
  std::atomic<uint64_t> in_flight{0};
};

HttpResponse write_reply(BpmHttpReply reply) {
  HttpResponse res;
  res.status = reply.status;
  if (reply.state_version) res.set_header("X-SV", std::to_string(*reply.state_version));
  if (reply.song) {
    res.shared_body = std::string_view(reinterpret_cast<const char*>(reply.song->data()), reply.song->size());
    res.owner = reply.song;
    if (reply.content_type) res.set_header("Content-Type", *reply.content_type);
    return res;
  }
  res.body = std::move(reply.body);
  res.set_header("Content-Type", reply.content_type.value_or(std::string(kPlain)));
  return res;
}

bool passes_gate(const HttpRequest& req) {
  return bpm_http_gate(req.has_header("X-Pulsdrift"), req.header_values("Host"));
}

// On the head, before any body is read: the gate, then a place among the admitted requests, held with the
// request until its answer has been written.
std::optional<HttpResponse> admit(BpmService& svc, HttpRequest& req) {
  if (!passes_gate(req)) return HttpResponse::text(403, "forbidden", std::string(kPlain));
  auto slot = InFlightSlot::admit(svc.in_flight);
  if (!slot) return HttpResponse::text(503, "busy", std::string(kPlain));
  req.held = std::move(slot);
  return std::nullopt;
}

HttpResponse serve(BpmService& svc, const HttpRequest& req) {
  // Only /pads reads the body; past kBpmBodyLimit it is refused (the rest was read and dropped, so the answer
  // reaches the sender instead of a reset).
  const auto read_body = [&req]() -> std::optional<std::string> {
    if (req.body_cut) return std::nullopt;
    return req.body;
  };
  return write_reply(handle_bpm_http_request(svc.link, svc.app, req.method, req.target, read_body));
}

}  // namespace

bool bpm_http_gate(bool has_key, const std::vector<std::string>& host_headers) {
  for (const auto& value : host_headers) {
    std::string host = ascii_lower(value);
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  }
  return has_key;
}

BpmHttpReply handle_bpm_http_request(BpmLink& link, const AppHandle& app, std::string_view method,
                                     std::string_view target, const std::function<std::optional<std::string>()>& read_body,
                                     SharedAudioStore& store) {
  if (target.starts_with("/ping")) return text_reply(200, "Kestrune " + std::string(kProgramVersion));
  if (target.starts_with("/state")) {
    BpmHttpReply r = text_reply(200, *bpm_state_text(link));
    r.content_type = "application/json";
    r.state_version = link.state_version.load();
    return r;
  }
  if (target.starts_with("/audio/")) return audio_reply(target.substr(7), store);
  if (method == "POST" && target.starts_with("/pads")) return pads_reply(app, read_body);
  return text_reply(404, "not found");
}

uint16_t bpm_http_first_port() {
  const char* env = std::getenv("KSRN_BPM_HTTP");
  if (!env || !is_valid_utf8(env)) return kBpmHttpDefaultPort;
  return parse_test_port(env).value_or(kBpmHttpDefaultPort);
}

void bpm_link_http_server(AppHandle app, BpmLink& link) {
  const uint16_t first = bpm_http_first_port();
  auto svc = std::make_shared<BpmService>(link, app);
  // Bodies announced beyond kMaxDrained are refused (413) without being read.
  static std::unique_ptr<HttpServer> server;  // serves until the process ends
  server = std::make_unique<HttpServer>(HttpServerSetup{
      .thread_name = "bpm-link-req",
      .workers = kWorkers,
      .connections_per_peer = kConnectionsPerPeer,
      .head_deadline = std::chrono::seconds(5),
      .body_deadline = std::chrono::seconds(15),
      .max_body = kBpmBodyLimit,
      .drain_body = kMaxDrained,
      .on_head = [svc](HttpRequest& req) { return admit(*svc, req); },
      .handler = [svc](HttpRequest& req) { return serve(*svc, req); }});

  bool bound = false;
  if (first <= 65535 - (kPortTries - 1)) {
    for (int i = 0; i < kPortTries && !bound; ++i) {
      const uint16_t port = static_cast<uint16_t>(first + i);
      // Port 0 asks the system for one; the port actually bound is what the sibling is told.
      const int got = server->bind("127.0.0.1", port);
      if (got > 0) {
        link.http_port.store(static_cast<uint16_t>(got), std::memory_order_release);
        bound = true;
      }
    }
  }
  if (!bound) {
    std::fprintf(stderr, "[bpm-link] no free HTTP port %u..%u\n", unsigned(first), unsigned(first) + kPortTries - 1);
    return;
  }
  if (!server->start()) std::fprintf(stderr, "[bpm-link] cannot serve HTTP\n");
}

}  // namespace ksrn
