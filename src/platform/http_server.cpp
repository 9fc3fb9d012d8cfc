/*
 * Serves HTTP with libmicrohttpd: event threads own the connections, worker threads run the
 * handler. An event thread gathers head and body into an Exchange, suspends the connection and
 * queues the exchange; a worker stores the answer and resumes the connection, and the event thread
 * then sends it. Streams sleep the same way until they have bytes. A tick thread cuts connections
 * past their deadlines and wakes quiet streams. Core's mutex guards the sleepers, the peers and
 * the list of streams. Call bind() before start(); stop() wakes every sleeper before it stops the
 * daemon.
 */
#include "platform/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "util/test_limit.h"
#include "util/thread_name.h"

namespace ksrn {

using Steady = std::chrono::steady_clock;

namespace {

// The event threads: each waits on its own epoll set for a share of the connections.
constexpr unsigned kEventThreads = 2;
constexpr unsigned kMaxConnections = 2000;
// Holds the request head and the buffers of one connection: a longer head is answered 431.
constexpr size_t kConnectionMemory = 128 * 1024;
// How often deadlines are looked at and quiet streams probed.
constexpr auto kTick = std::chrono::milliseconds(50);

// Header names are compared without regard to case. The casts matter: tolower is undefined for a
// negative char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape needs two hex digits; a broken one such as "%4" or "%zz" is copied as it stands. "%41"
// gives 4 * 16 + 1 = 65, an "A". The result is not decoded again: "%2541" gives "%41".
std::string percent_decode(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const int hi = s[i] == '%' && i + 2 < s.size() ? hex_digit(s[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit(s[i + 2]) : -1;
    if (lo >= 0) {
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += plus_is_blank && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// The key that connections are counted under: an IPv4 address, or the /64 of an IPv6 one (a host has a
// whole /64 to pick addresses from).
std::string peer_group(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(addr);
    return std::string(reinterpret_cast<const char*>(&a->sin_addr), 4);
  }
  if (addr->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(addr);
    const auto* b = reinterpret_cast<const char*>(&a->sin6_addr);
    // An IPv4 client that arrives as a mapped IPv6 address gets the same 4-byte key as one that
    // arrives directly.
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) return std::string(b + 12, 4);
    return std::string(b, 8);
  }
  return {};
}

std::string peer_text(const sockaddr* addr) {
  char host[NI_MAXHOST];
  const socklen_t len = addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

// The body's length the head announces; 0 when it announces none (or a malformed one, which the library
// refuses).
uint64_t announced_length(const HttpRequest& req) {
  const std::string text = req.header("Content-Length");
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    // Sticks at the maximum instead of wrapping, so a number with too many digits still counts as
    // too large.
    n = n > UINT64_MAX / 10 - 1 ? UINT64_MAX : n * 10 + uint64_t(c - '0');
  }
  return n;
}

// A body worth compressing: text of some size, not compressed already.
bool compressible(const HttpResponse& r) {
  if (r.body.size() < 1024) return false;
  for (const auto& [k, v] : r.headers) {
    if (same_name(k, "Content-Encoding")) return false;
    if (same_name(k, "Content-Type") && !(v.starts_with("text/") || v.starts_with("application/json") ||
                                          v.starts_with("application/javascript")))
      return false;
  }
  // A response without a Content-Type gets here too and counts as compressible.
  return true;
}

// One deflate call does it all: deflateBound gives room for the worst case, so Z_FINISH can end
// the stream at once. On nullopt the caller sends the body as it is.
std::optional<std::string> gzip(std::string_view in) {
  z_stream z{};
  // 15 + 16: the gzip wrapper; level 6 costs milliseconds for a state of thousands of clips.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, uLong(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

// The query is split off before decoding, so an encoded question mark ("%3F") stays part of the
// path.
std::string HttpRequest::path() const {
  return percent_decode(std::string_view(target).substr(0, target.find('?')), false);
}

// The first match from the left wins. In "/a?x=1&y&x=2", x gives "1", y an empty text and z
// nullopt. Pairs are split before they are decoded, so an encoded "&" or "=" stays inside its
// value.
std::optional<std::string> HttpRequest::query(std::string_view name) const {
  const size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  for (;;) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq), true) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

// The first match wins. A missing header and an empty one look alike here; has_header() tells them
// apart.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return v;
  return "";
}

bool HttpRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

std::vector<std::string> HttpRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) out.push_back(v);
  return out;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.set_header("Content-Type", std::move(content_type));
  return r;
}

// The server's side of a stream: the connection it is sent on, and whether that connection sleeps (taken
// out of the event loop until there is something to send).
struct HttpStreamLink {
  // Guards the fields below. Where the server's mutex is held as well, as in send(), that one is
  // taken first.
  std::mutex mu;
  MHD_Connection* conn = nullptr;
  std::shared_ptr<HttpStream> stream;  // until the connection is done with it
  std::shared_ptr<void> held;
  bool asleep = false;
  bool ended = false;
  Steady::time_point asleep_since, last_sent;
  std::string pending;  // taken, not yet sent

  // Called by the library on an event thread when it has room for more. Leftover bytes go first,
  // then what take() gives, then the idle probe; with none of these the connection is suspended.
  ssize_t read(char* buf, size_t max) {
    std::lock_guard lock(mu);
    if (ended || !stream) return MHD_CONTENT_READER_END_OF_STREAM;
    const auto now = Steady::now();
    if (pending.empty()) {
      // An empty text means nothing to send yet; nullopt ends the stream.
      auto taken = stream->take();
      if (!taken) return MHD_CONTENT_READER_END_OF_STREAM;
      pending = std::move(*taken);
    }
    if (pending.empty() && now - last_sent >= stream->idle_interval) pending = stream->idle_bytes;
    if (pending.empty()) {
      // The lock is held from take() to the suspension and wake() needs the same lock, so a
      // wake-up for bytes that arrive in between waits and then finds the connection asleep.
      // Without this it would be lost.
      asleep = true;
      asleep_since = now;
      MHD_suspend_connection(conn);
      return 0;
    }
    const size_t n = std::min(max, pending.size());
    std::memcpy(buf, pending.data(), n);
    // What did not fit stays for the next call: 40000 pending bytes with room for 16384 leave
    // 23616.
    pending.erase(0, n);
    last_sent = now;
    return ssize_t(n);
  }

  // Wakes the connection: when `end`, to finish the stream; else when it sleeps longer than `after`.
  void wake(bool end, std::chrono::milliseconds after = {}) {
    std::lock_guard lock(mu);
    if (end) ended = true;
    // A resume must match a suspension, so an awake connection is left alone; when ended, it
    // notices at its next read().
    if (asleep && (end || Steady::now() - asleep_since >= after)) {
      asleep = false;
      MHD_resume_connection(conn);
    }
  }

  // Runs when the library frees the response. closed() is called after the lock is released: a
  // wake() from inside it would otherwise block on this same mutex.
  void done() {
    std::shared_ptr<HttpStream> gone;
    {
      std::lock_guard lock(mu);
      ended = true;
      conn = nullptr;
      gone = std::move(stream);
      held.reset();
    }
    if (gone) gone->closed();
  }
};

HttpStream::HttpStream(std::string idle, std::chrono::milliseconds interval)
    : idle_bytes(std::move(idle)), idle_interval(interval), link_(std::make_shared<HttpStreamLink>()) {}

HttpStream::~HttpStream() = default;

void HttpStream::wake() { link_->wake(false); }

// Named, not anonymous: the server's core, declared in the header, holds them.
namespace http_detail {

// Waiting runs under the head deadline and Body under the body deadline. Busy lasts until the
// request is completed and has no deadline in tick_loop().
enum class Phase { Waiting, Body, Busy };

// One connection, from its accept to its close.
struct Peer {
  // Raw address bytes, good as a key but not for printing; `ip` is the readable form.
  std::string group;
  std::string ip;
  int fd = -1;
  Phase phase = Phase::Waiting;
  // Start of the current phase, from which its deadline is measured.
  Steady::time_point since = Steady::now();
  bool cut = false;
};

// One request, from its head to its answer.
struct Exchange {
  HttpRequest req;
  MHD_Connection* conn = nullptr;
  Peer* peer = nullptr;
  // The library calls on_request() several times for one request; this tells the first call from
  // the later ones.
  bool head_seen = false;
  bool answered = false;
  bool dispatched = false;
  size_t body_seen = 0;
  // Guarded by the server's mutex: the connection sleeps until a worker has the answer.
  bool asleep = false;
  // Filled by a worker or by stop() before the connection is resumed; on_request() then takes it
  // out.
  std::optional<HttpResponse> answer;
};

// Keeps the bytes of a queued answer alive until the library frees the response: its own text or
// the owner of shared bytes, together with what the request held.
struct BufferBody {
  std::string text;
  std::shared_ptr<const void> owner;
  std::shared_ptr<void> held;
};

}  // namespace http_detail

using http_detail::BufferBody;
using http_detail::Exchange;
using http_detail::Peer;
using http_detail::Phase;

// The threads share it with the server object, so a handler thread that stop() detaches still has
// it when the server is gone.
struct HttpServer::Core {
  explicit Core(HttpServerSetup s) : setup(std::move(s)) {
    const auto lowered = [](std::chrono::milliseconds d) {
      return std::chrono::milliseconds(lowered_by_test_switch("KSRN_TEST_HTTP_DEADLINE_MS", uint64_t(d.count())));
    };
    setup.head_deadline = lowered(setup.head_deadline);
    setup.body_deadline = lowered(setup.body_deadline);
    // Between the two limits a body is read but not kept, so the drain limit may not be the lower
    // one.
    if (setup.drain_body < setup.max_body) setup.drain_body = setup.max_body;
  }

  HttpServerSetup setup;
  int listen_fd = -1;
  MHD_Daemon* daemon = nullptr;

  std::mutex mu;
  bool stopping = false;
  std::map<std::string, size_t> per_group;
  std::set<Peer*> peers;
  std::set<std::shared_ptr<Exchange>> asleep;
  // Weak, so a finished stream's link can go; tick_loop() drops the dead entries.
  std::list<std::weak_ptr<HttpStreamLink>> links;

  // Guards the queue and its end flag; it is not held together with `mu`.
  std::mutex work_mu;
  std::condition_variable work_cv;
  std::deque<std::shared_ptr<Exchange>> work;
  bool work_ended = false;

  // Locks `mu` itself, so callers, send() among them, must have released it.
  void set_phase(Peer* peer, Phase phase) {
    if (!peer) return;
    std::lock_guard lock(mu);
    peer->phase = phase;
    peer->since = Steady::now();
  }

  // Queues the answer on the connection; the exchange's connection is in an event thread's hands.
  MHD_Result send(Exchange& ex, HttpResponse r) {
    ex.answered = true;
    set_phase(ex.peer, Phase::Busy);
    MHD_Response* res = nullptr;
    if (r.stream) {
      auto link = r.stream->link_;
      {
        // The link is listed and `stopping` is read under one hold of the lock: either stop()
        // finds this link, or the stream starts out ended.
        std::lock_guard lock(mu);
        links.push_back(link);
        std::lock_guard link_lock(link->mu);
        link->conn = ex.conn;
        link->stream = r.stream;
        link->held = ex.req.held;
        link->last_sent = Steady::now();
        link->ended = stopping;  // a stream may not sleep once the server stops
      }
      // With the length unknown, the library asks read() for bytes until it reports the end. The
      // heap copy of the pointer keeps the link alive until the free callback deletes it.
      res = MHD_create_response_from_callback(
          MHD_SIZE_UNKNOWN, 16 * 1024,
          [](void* cls, uint64_t, char* buf, size_t max) {
            return (*static_cast<std::shared_ptr<HttpStreamLink>*>(cls))->read(buf, max);
          },
          new std::shared_ptr<HttpStreamLink>(link), [](void* cls) {
            auto* link = static_cast<std::shared_ptr<HttpStreamLink>*>(cls);
            (*link)->done();
            delete link;
          });
    } else {
      if (setup.compress && compressible(r) && ex.req.header("Accept-Encoding").find("gzip") != std::string::npos)
        if (auto packed = gzip(r.body)) {
          r.body = std::move(*packed);
          r.set_header("Content-Encoding", "gzip");
          r.set_header("Vary", "Accept-Encoding");
        }
      auto* body = new BufferBody{std::move(r.body), std::move(r.owner), ex.req.held};
      // The view must point into the BufferBody: the text has been moved out of `r`, and `r` is
      // gone before the bytes are sent.
      const std::string_view bytes = body->owner ? r.shared_body : std::string_view(body->text);
      res = MHD_create_response_from_buffer_with_free_callback_cls(
          bytes.size(), const_cast<char*>(bytes.data()), [](void* cls) { delete static_cast<BufferBody*>(cls); },
          body);
    }
    if (!res) return MHD_NO;
    for (const auto& [k, v] : r.headers) MHD_add_response_header(res, k.c_str(), v.c_str());
    const MHD_Result queued = MHD_queue_response(ex.conn, unsigned(r.status), res);
    // Gives up this function's reference only; a queued response lives on until the library is
    // done with it.
    MHD_destroy_response(res);
    return queued;
  }

  // The library calls this with the head, then with each piece of the body, then with size 0 at
  // the end, and again once a resumed connection has its answer. `*cls` carries the exchange from
  // call to call.
  MHD_Result on_request(MHD_Connection* conn, const char* url, const char* method, const char* data, size_t* size,
                        void** cls) {
    if (!*cls) *cls = new std::shared_ptr<Exchange>(std::make_shared<Exchange>());
    auto ex = *static_cast<std::shared_ptr<Exchange>*>(*cls);
    if (!ex->head_seen) return on_head(*ex, conn, url, method);
    if (*size) {
      // Past the answer (a refusal before the body), the rest is dropped.
      const size_t n = *size;
      *size = 0;
      if (ex->answered) return MHD_YES;
      // Counts dropped bytes too. With max_body 1000 and drain_body 5000, a body of 3000 keeps
      // 1000 and is marked cut, while one of 5001 is answered 413.
      ex->body_seen += n;
      if (ex->body_seen > setup.drain_body) return send(*ex, HttpResponse::text(413, "", "text/plain"));
      const size_t room = setup.max_body - std::min(setup.max_body, ex->req.body.size());
      ex->req.body.append(data, std::min(n, room));
      if (n > room) ex->req.body_cut = true;
      return MHD_YES;
    }
    if (ex->answered) return MHD_YES;
    // Held from the look at `answer` to the suspension, so stop() either finds this exchange among
    // the sleepers or is noticed here through `stopping`.
    std::unique_lock lock(mu);
    if (ex->answer) {
      HttpResponse answer = std::move(*ex->answer);
      ex->answer.reset();
      lock.unlock();
      return send(*ex, std::move(answer));
    }
    if (ex->dispatched) return MHD_YES;
    if (stopping) {
      lock.unlock();
      return send(*ex, HttpResponse::text(503, "", "text/plain"));
    }
    ex->dispatched = true;
    // Suspended before it is queued: a quick worker could otherwise resume a connection that does
    // not sleep yet.
    ex->asleep = true;
    asleep.insert(ex);
    MHD_suspend_connection(conn);
    lock.unlock();
    // Set before the push; afterwards a quick worker could complete the request first, and this
    // would overwrite the Waiting phase.
    set_phase(ex->peer, Phase::Busy);
    {
      std::lock_guard work_lock(work_mu);
      work.push_back(ex);
    }
    work_cv.notify_one();
    return MHD_YES;
  }

  // Fills the request from the head and applies the limits that need no body. An answer given here
  // goes out at once, and on_request() drops the body that follows.
  MHD_Result on_head(Exchange& ex, MHD_Connection* conn, const char* url, const char* method) {
    ex.head_seen = true;
    ex.conn = conn;
    // The library's `url` is already decoded and lacks the query, so it serves only when the raw
    // target was not stored.
    if (ex.req.target.empty()) ex.req.target = url;
    ex.req.method = method;
    MHD_get_connection_values_n(
        conn, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* k, size_t ks, const char* v, size_t vs) {
          static_cast<HttpHeaders*>(cls)->emplace_back(std::string(k, ks), std::string(v ? v : "", v ? vs : 0));
          return MHD_YES;
        },
        &ex.req.headers);
    if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
      ex.peer = static_cast<Peer*>(info->socket_context);
    if (ex.peer) ex.req.peer_ip = ex.peer->ip;
    set_phase(ex.peer, Phase::Body);
    if (ex.req.target.size() > kMaxRequestTarget) return send(ex, HttpResponse::text(414, "", "text/plain"));
    // A chunked body announces no length and passes here; the count in on_request() catches it.
    if (announced_length(ex.req) > setup.drain_body) return send(ex, HttpResponse::text(413, "", "text/plain"));
    // Runs on an event thread, so a slow hook holds up the other connections of that thread.
    if (setup.on_head)
      if (auto answer = setup.on_head(ex.req)) return send(ex, std::move(*answer));
    return MHD_YES;
  }

  void work_loop() {
    for (;;) {
      std::shared_ptr<Exchange> ex;
      {
        std::unique_lock lock(work_mu);
        work_cv.wait(lock, [&] { return work_ended || !work.empty(); });
        // What is still queued at the end was answered by stop().
        if (work_ended) return;
        ex = std::move(work.front());
        work.pop_front();
      }
      HttpResponse answer;
      // No lock is held, so a slow handler occupies one worker and nothing else. An exception that
      // left the thread would end the process.
      try {
        answer = setup.handler(ex->req);
      } catch (const std::exception&) {
        answer = HttpResponse::text(500, "", "text/plain");
      }
      std::lock_guard lock(mu);
      if (!ex->asleep) continue;  // the server stopped and answered it
      ex->answer = std::move(answer);
      wake_exchange(ex);
    }
  }

  // The caller holds `mu` and has set the answer first: the resumed connection comes back to
  // on_request(), which looks for it under that mutex.
  void wake_exchange(const std::shared_ptr<Exchange>& ex) {
    ex->asleep = false;
    asleep.erase(ex);
    MHD_resume_connection(ex->conn);
  }

  // Cuts connections past their deadlines, and lets quiet streams send their probe.
  void tick_loop() {
    for (;;) {
      std::this_thread::sleep_for(kTick);
      // Woken after `mu` is released: read() holds a link's mutex while it calls take(), and
      // waiting for that here would stall whatever needs `mu`.
      std::vector<std::shared_ptr<HttpStreamLink>> quiet;
      {
        std::lock_guard lock(mu);
        if (stopping) return;
        const auto now = Steady::now();
        for (Peer* p : peers) {
          if (p->phase == Phase::Busy) continue;  // an answer on its way: the idle time-out watches it
          const auto limit = p->phase == Phase::Waiting ? setup.head_deadline : setup.body_deadline;
          // The event thread then reads the end of the connection and closes it.
          if (!p->cut && now - p->since > limit) {
            ::shutdown(p->fd, SHUT_RDWR);
            p->cut = true;
          }
        }
        for (auto it = links.begin(); it != links.end();) {
          if (auto link = it->lock()) {
            quiet.push_back(std::move(link));
            ++it;
          } else {
            it = links.erase(it);
          }
        }
      }
      for (const auto& link : quiet) {
        std::chrono::milliseconds interval;
        {
          std::lock_guard lock(link->mu);
          if (!link->stream) continue;
          interval = link->stream->idle_interval;
        }
        // The last send lies before the sleep, so after a sleep of one interval read() finds the
        // idle time over and sends the probe, unless take() has bytes.
        link->wake(false, interval);
      }
    }
  }

  // Only compares; connection_changed() does the counting. With a limit of 2, a group with 2 open
  // connections gets no third.
  bool accept(const sockaddr* addr) {
    std::lock_guard lock(mu);
    const auto it = per_group.find(peer_group(addr));
    return !stopping && (it == per_group.end() || it->second < setup.connections_per_peer);
  }

  // The start makes the Peer and leaves it in the library's socket context, where on_head() and
  // completed() find it; the close takes back the count and frees it.
  void connection_changed(MHD_Connection* conn, void** context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* peer = new Peer;
      if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        peer->group = peer_group(info->client_addr);
        peer->ip = peer_text(info->client_addr);
      }
      if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD))
        peer->fd = info->connect_fd;
      std::lock_guard lock(mu);
      ++per_group[peer->group];
      peers.insert(peer);
      *context = peer;
      return;
    }
    auto* peer = static_cast<Peer*>(*context);
    if (!peer) return;
    {
      // Off the set before it is deleted, or tick_loop() could reach a freed peer.
      std::lock_guard lock(mu);
      peers.erase(peer);
      if (auto it = per_group.find(peer->group); it != per_group.end() && --it->second == 0) per_group.erase(it);
    }
    delete peer;
    *context = nullptr;
  }

  // A connection kept open now waits for its next head, so the head deadline starts anew.
  void completed(MHD_Connection* conn, void** cls) {
    if (const auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
      set_phase(static_cast<Peer*>(info->socket_context), Phase::Waiting);
    // Drops the library's reference; a worker still in the handler has its own, which keeps the
    // exchange alive.
    delete static_cast<std::shared_ptr<Exchange>*>(*cls);
    *cls = nullptr;
  }
};

HttpServer::HttpServer(HttpServerSetup setup) : core_(std::make_shared<Core>(std::move(setup))) {}

// Once started, the daemon owns the listening socket; the close is for one that was bound and not
// started.
HttpServer::~HttpServer() {
  stop();
  if (core_->listen_fd >= 0) ::close(core_->listen_fd);
}

// Takes a numeric IPv4 address; a host name fails with EINVAL. With port 0 the system picks one,
// which getsockname reads back for the result.
int HttpServer::bind(const std::string& host, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Only SO_REUSEADDR: a port in use by another program is refused, not shared.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  socklen_t len = sizeof addr;
  // A deep backlog: a burst of clients connecting together (phones opening the remote, a page loading its
  // files) would otherwise lose handshakes that retry only a second later.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // close() may change errno, and the caller needs that of the call that failed.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // Replaced only once the new socket listens, so a failed second bind() leaves the first in
  // place.
  if (core_->listen_fd >= 0) ::close(core_->listen_fd);
  core_->listen_fd = fd;
  return ntohs(addr.sin_port);
}

bool HttpServer::start() {
  Core& c = *core_;
  if (c.daemon || c.listen_fd < 0) return false;
  c.daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNALLY | MHD_ALLOW_SUSPEND_RESUME, 0,
      [](void* cls, const sockaddr* addr, socklen_t) { return static_cast<Core*>(cls)->accept(addr) ? MHD_YES : MHD_NO; },
      &c,
      [](void* cls, MHD_Connection* conn, const char* url, const char* method, const char*, const char* data,
         size_t* size, void** con_cls) { return static_cast<Core*>(cls)->on_request(conn, url, method, data, size, con_cls); },
      &c, MHD_OPTION_LISTEN_SOCKET, c.listen_fd, MHD_OPTION_THREAD_POOL_SIZE, kEventThreads,
      MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
      unsigned(c.setup.idle_timeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_URI_LOG_CALLBACK,
      +[](void*, const char* uri, MHD_Connection*) -> void* {
        // The target exactly as sent, before the library splits and decodes it.
        auto ex = std::make_shared<Exchange>();
        ex->req.target = uri;
        // The library hands this pointer to on_request() as `*cls`, and completed() deletes it.
        return new std::shared_ptr<Exchange>(std::move(ex));
      },
      nullptr, MHD_OPTION_NOTIFY_COMPLETED,
      +[](void* cls, MHD_Connection* conn, void** con_cls, MHD_RequestTerminationCode) {
        static_cast<Core*>(cls)->completed(conn, con_cls);
      },
      &c, MHD_OPTION_NOTIFY_CONNECTION,
      +[](void* cls, MHD_Connection* conn, void** context, MHD_ConnectionNotificationCode code) {
        static_cast<Core*>(cls)->connection_changed(conn, context, code);
      },
      &c, MHD_OPTION_END);
  if (!c.daemon) return false;
  c.listen_fd = -1;  // the daemon's from now on
  // At least one worker, or a dispatched request would sleep until the server stops.
  for (size_t i = 0; i < std::max<size_t>(1, c.setup.workers); ++i)
    threads_.push_back(spawn_named(c.setup.thread_name, [core = core_] { core->work_loop(); }));
  threads_.push_back(spawn_named(c.setup.thread_name, [core = core_] { core->tick_loop(); }));
  return true;
}

// The order matters: sleepers are answered, streams ended and threads joined before the daemon is
// stopped. A second call finds no daemon and returns.
void HttpServer::stop() {
  Core& c = *core_;
  if (!c.daemon) return;
  std::vector<std::shared_ptr<HttpStreamLink>> links;
  {
    std::lock_guard lock(c.mu);
    c.stopping = true;
    // The library may not stop while a connection sleeps: every sleeper is woken to its end.
    for (auto ex : std::vector(c.asleep.begin(), c.asleep.end())) {
      // The loop runs over a copy because wake_exchange() erases from the set.
      ex->answer = HttpResponse::text(503, "", "text/plain");
      c.wake_exchange(ex);
    }
    for (const auto& weak : c.links)
      if (auto link = weak.lock()) links.push_back(std::move(link));
  }
  for (const auto& link : links) link->wake(true);
  {
    std::lock_guard lock(c.work_mu);
    c.work_ended = true;
  }
  c.work_cv.notify_all();
  // A handler may stop its own server (the quit command): its thread ends by itself once it returns.
  for (auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  threads_.clear();
  // Ends the remaining connections and runs their last callbacks, which still use the Core.
  MHD_stop_daemon(c.daemon);
  c.daemon = nullptr;
}

}  // namespace ksrn
