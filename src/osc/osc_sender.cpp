#include "osc/osc_sender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <variant>

#include "osc/listener_flags.h"
#include "osc/osc_packet.h"
#include "osc/osc_text.h"
#include "util/os_error.h"
#include "osc/route.h"
#include "osc/sent_osc.h"
#include "osc/udp_batch_socket.h"
#include "util/thread_name.h"
#include "util/thread_priority.h"

namespace ksrn {

// A resolution finished on the resolver pool, handed back to the send thread through the queue.
struct OscResolved {
  std::string key;
  std::string host;
  std::optional<sockaddr_in> addr;
};

class OscSendChannel {
 public:
  using Item = std::variant<OscSendJob, OscResolved>;
  bool push(Item item) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }
  // Waits for at least one item and moves up to `most` of them into `out`; false once closed.
  bool pop_some(std::vector<Item>& out, size_t most) {
    out.clear();
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (closed_) return false;
    while (!items_.empty() && out.size() < most) {
      out.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    return true;
  }
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  bool closed_ = false;
};

bool OscSenderHandle::push(OscSendJob job) const { return channel_ && channel_->push(std::move(job)); }

namespace {

constexpr auto kResolveCacheFor = std::chrono::seconds(30);
// Jobs sent in one system call at most; with an announcement after them this stays well under the kernel's
// 1024 datagrams per sendmmsg, so a batch and its announcement always leave in the same call.
constexpr size_t kMaxBatch = 256;
// Transient no-buffer-space and would-block errors: retry after 1, 2, 4, 8, 16, 16 ms (47 ms at most), so a
// burst of cues is absorbed instead of dropped.
constexpr int kMaxRetries = 6;
constexpr int kMaxRetryDelayMs = 16;

bool retryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ENOBUFS; }

// The send thread's own state: the resolve cache and the datagrams that wait for a resolution.
class SendLoop {
 public:
  SendLoop(DatagramSocket& socket, OscSender::Deps& deps, OscTargetStatsTable& stats, TaskPool& resolvers,
           std::shared_ptr<OscSendChannel> channel)
      : socket_(socket), deps_(deps), stats_(stats), resolvers_(resolvers), channel_(std::move(channel)) {}

  void run() {
    std::vector<OscSendChannel::Item> items;
    while (channel_->pop_some(items, kMaxBatch)) {
      for (auto& item : items) {
        if (auto* job = std::get_if<OscSendJob>(&item))
          on_job(std::move(*job));
        else
          on_resolved(std::get<OscResolved>(item));
      }
      flush();
    }
  }

 private:
  struct CacheEntry {
    sockaddr_in addr;
    MonoTime at;
  };
  // A datagram of the batch being put together, with the target its statistics go to.
  struct Pending {
    std::string key;
    std::vector<uint8_t> packet;
    sockaddr_storage to;
    socklen_t to_len;
    std::function<void()> announced;
  };

  static std::string key_of(const OscSendJob& job) { return job.host + ":" + std::to_string(job.port); }

  void on_job(OscSendJob job) {
    const std::string key = key_of(job);
    const MonoTime now = deps_.clock->now();
    if (auto parked = waiting_.find(key); parked != waiting_.end()) {
      parked->second.push_back(std::move(job));  // keep this target's datagrams in order
      return;
    }
    if (auto ip = parse_ipv4_dotted(job.host)) {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(job.port);
      std::memcpy(&sa.sin_addr, ip->data(), 4);
      deliver(key, std::move(job), reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
      return;
    }
    sockaddr_in6 sa6{};
    if (inet_pton(AF_INET6, job.host.c_str(), &sa6.sin6_addr) == 1) {
      // The socket is IPv4: this fails and is counted like any send error.
      sa6.sin6_family = AF_INET6;
      sa6.sin6_port = htons(job.port);
      deliver(key, std::move(job), reinterpret_cast<const sockaddr*>(&sa6), sizeof sa6);
      return;
    }
    if (auto cached = cache_.find(key); cached != cache_.end()) {
      const MonoTime at = cached->second.at;
      if (!(at <= now && now - at >= kResolveCacheFor)) {
        deliver(key, std::move(job), reinterpret_cast<const sockaddr*>(&cached->second.addr), sizeof(sockaddr_in));
        return;
      }
      // Stale: still the best address we have; ask again in the background.
      const sockaddr_in addr = cached->second.addr;
      request_resolution(key, job);
      deliver(key, std::move(job), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      return;
    }
    if (auto failed = unresolvable_.find(key); failed != unresolvable_.end()) {
      if (failed->second <= now && now - failed->second < deps_.negative_cache) {
        fail_unresolved(key, job.host);
        return;
      }
      unresolvable_.erase(failed);
    }
    request_resolution(key, job);
    waiting_[key].push_back(std::move(job));
  }

  void request_resolution(const std::string& key, const OscSendJob& job) {
    if (!resolving_.insert(key).second) return;
    resolvers_.post([resolver = deps_.resolver, channel = channel_, key, host = job.host, port = job.port] {
      channel->push(OscResolved{key, host, resolver(host, port)});
    });
  }

  void on_resolved(const OscResolved& r) {
    resolving_.erase(r.key);
    const MonoTime now = deps_.clock->now();
    std::optional<sockaddr_in> addr = r.addr;
    if (addr) {
      cache_[r.key] = CacheEntry{*addr, now};
    } else if (auto cached = cache_.find(r.key); cached != cache_.end()) {
      cached->second.at = now;  // the old address gets a fresh 30 s
      addr = cached->second.addr;
    } else {
      unresolvable_[r.key] = now;
    }
    auto parked = waiting_.find(r.key);
    if (parked == waiting_.end()) return;
    std::deque<OscSendJob> jobs = std::move(parked->second);
    waiting_.erase(parked);
    for (OscSendJob& job : jobs) {
      if (addr)
        deliver(r.key, std::move(job), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_in));
      else
        fail_unresolved(r.key, job.host);
    }
  }

  void fail_unresolved(const std::string& key, const std::string& host) {
    stats_.record(key, SendFailure{"cannot resolve host " + host, "resolve"}, deps_.clock->now());
  }

  // Adds the job to the batch; a full batch is sent first, so each call carries its own announcement.
  void deliver(const std::string& key, OscSendJob job, const sockaddr* to, socklen_t len) {
    if (batch_.size() == kMaxBatch) flush();
    Pending& p = batch_.emplace_back(Pending{key, std::move(job.packet), {}, len, std::move(job.announced)});
    std::memcpy(&p.to, to, len);
  }

  std::shared_ptr<OscAnnouncer> announcer() const { return deps_.announcer ? deps_.announcer : osc_announcer(); }

  // Sends the batch in as few calls as the socket takes, the announcement last. A transient error is retried
  // after 1, 2, 4, 8, 16, 16 ms (47 ms at most), so a burst of cues is absorbed instead of dropped; any other
  // error, or one that outlasts the retries, counts against that datagram's target and the rest go on.
  void flush() {
    if (batch_.empty()) return;
    const bool announced = std::any_of(batch_.begin(), batch_.end(), [](const Pending& p) { return bool(p.announced); });
    const auto by = announced ? announcer() : nullptr;
    std::unique_lock<std::mutex> hold;
    if (by) hold = by->hold();
    for (const Pending& p : batch_)
      if (p.announced) p.announced();
    const OscCompanion extra = by ? by->companion() : OscCompanion{};
    out_.clear();
    for (const Pending& p : batch_)
      out_.push_back(OutDatagram{p.packet.data(), p.packet.size(), reinterpret_cast<const sockaddr*>(&p.to), p.to_len});
    for (const sockaddr_storage& d : extra.to)
      out_.push_back(OutDatagram{extra.bytes.data(), extra.bytes.size(), reinterpret_cast<const sockaddr*>(&d),
                                 socklen_t(d.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6))});
    size_t at = 0;
    int retries = 0;
    int delay_ms = 1;
    while (at < out_.size()) {
      const ssize_t n = socket_.send_batch(out_.data() + at, out_.size() - at);
      if (n > 0) {
        for (size_t i = at; i < std::min(at + size_t(n), batch_.size()); ++i)
          stats_.record(batch_[i].key, std::nullopt, deps_.clock->now());
        at += size_t(n);
        retries = 0;
        delay_ms = 1;
        continue;
      }
      const int err = n == 0 ? EAGAIN : int(-n);
      if (retryable(err) && retries < kMaxRetries) {
        deps_.clock->sleep_for(milliseconds(delay_ms));
        delay_ms = std::min(delay_ms * 2, kMaxRetryDelayMs);
        ++retries;
        continue;
      }
      if (at < batch_.size())
        stats_.record(batch_[at].key,
                      SendFailure{os_error_text(err), send_error_kind(std::error_code(err, std::system_category()))},
                      deps_.clock->now());
      ++at;
      retries = 0;
      delay_ms = 1;
    }
    batch_.clear();
  }

  DatagramSocket& socket_;
  OscSender::Deps& deps_;
  OscTargetStatsTable& stats_;
  TaskPool& resolvers_;
  std::shared_ptr<OscSendChannel> channel_;
  std::map<std::string, CacheEntry> cache_;
  std::map<std::string, std::deque<OscSendJob>> waiting_;
  std::map<std::string, MonoTime> unresolvable_;
  std::set<std::string> resolving_;
  std::vector<Pending> batch_;
  std::vector<OutDatagram> out_;
};

}  // namespace

OscResolver system_osc_resolver() {
  return [](const std::string& host, uint16_t port) -> std::optional<sockaddr_in> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return std::nullopt;
    std::optional<sockaddr_in> out;
    for (addrinfo* it = res; it; it = it->ai_next) {
      if (it->ai_family == AF_INET) {
        sockaddr_in sa;
        std::memcpy(&sa, it->ai_addr, sizeof sa);
        out = sa;
        break;
      }
    }
    freeaddrinfo(res);
    return out;
  };
}

OscSender::OscSender(Deps deps) : deps_(std::move(deps)) {}

OscSender::~OscSender() {
  if (channel_) channel_->close();
  if (thread_.joinable()) thread_.join();
  resolvers_.reset();
}

OscSenderHandleResult OscSender::handle() {
  std::lock_guard lock(mu_);
  if (channel_) return {OscSenderHandle(channel_), {}};
  std::string error;
  std::shared_ptr<DatagramSocket> socket = deps_.open_socket ? deps_.open_socket(error) : open_udp_batch_socket(error);
  if (!socket) return {std::nullopt, error};
  auto channel = std::make_shared<OscSendChannel>();
  try {
    if (!resolvers_) resolvers_ = std::make_unique<TaskPool>("osc-resolve", 2);
    thread_ = deps_.spawn("osc-send", [this, socket, channel] { run(socket, channel); });
  } catch (const std::system_error& e) {
    return {std::nullopt, "cannot start OSC sender: " + os_error_text(e.code().value())};
  }
  channel_ = channel;
  return {OscSenderHandle(channel_), {}};
}

void OscSender::run(std::shared_ptr<DatagramSocket> socket, std::shared_ptr<OscSendChannel> channel) {
  raise_thread_priority();
  SendLoop(*socket, deps_, stats_, *resolvers_, std::move(channel)).run();
}

OscSendResult OscSender::send(std::string_view host, uint16_t port, std::string_view address,
                              const std::vector<OscArg>& args, std::function<void()> announced) {
  const std::string trimmed(trim_ascii(host));
  if (trimmed.empty()) return {0, "empty OSC host"};
  if (port == 0) return {0, "OSC port 0 is not valid"};
  if (address.empty() || address.front() != '/')
    return {0, "OSC address must start with '/': " + std::string(address)};
  const std::string addr(address);
  std::vector<uint8_t> packet = encode_osc_message(addr, args);
  if (LISTENER_FLAGS.record.load(std::memory_order_relaxed) && addr.find("/transport/") == std::string::npos)
    note_sent_osc(addr, args, deps_.clock->now());
  auto h = handle();
  if (!h.handle) return {0, h.error};
  const uint64_t size = packet.size();
  if (!h.handle->push(OscSendJob{trimmed, std::move(packet), port, std::move(announced)}))
    return {0, "OSC sender stopped"};
  return {size, {}};
}

OscSender& osc_sender() {
  static OscSender* sender = new OscSender(OscSender::Deps{&system_clock(), system_osc_resolver(), spawn_named});
  return *sender;
}

}  // namespace ksrn
