/*
 * Sends fired cue messages out and counts them per step, and names destinations by key. A driver
 * calls begin_backup_frame, lets messages pass through gate_cue_send and then reads step_sent.
 * Counters and sink are thread-local, so all of this must happen on one thread.
 */
#include "cues/backup_gate.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "osc/osc_send.h"
#include "util/text.h"

namespace ksrn {

std::atomic<int64_t> LAST_STEPPED_FRAME{0};

namespace {
thread_local uint32_t t_sent = 0;
thread_local uint32_t t_withheld = 0;
thread_local const CueSink* t_sink = nullptr;
std::atomic<bool> g_beat_requested{false};
std::atomic<uint64_t> g_takeovers{0};

void send_to_osc(const SchedMsg& msg) { send_osc(msg.host, msg.port, msg.address, msg.args); }

std::vector<std::string> local_ipv4() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  // A failed listing gives no addresses, and a local destination then falls back to the loopback
  // key.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    const std::string a = text;
    // An address found on two interfaces is kept once, so it yields one key.
    if (a.rfind("127.", 0) != 0 && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

// Only the pointer is kept: the sink must outlive its use on this thread, and nullptr brings back
// OSC sending.
void set_thread_cue_sink(const CueSink* sink) { t_sink = sink; }

void gate_cue_send(const SchedMsg& msg) {
  if (t_sink)
    (*t_sink)(msg);
  else
    send_to_osc(msg);
  // Messages given to a sink count as sent too.
  ++t_sent;
}

void begin_backup_frame(int64_t /*absolute_frame*/) {
  t_sent = 0;
  t_withheld = 0;
}

uint32_t step_sent() { return t_sent; }
uint32_t step_withheld() { return t_withheld; }

void request_backup_beat() { g_beat_requested.store(true); }

TargetKeys target_keys(const std::string& host, uint16_t port) {
  const std::string h = ascii_lower(host);
  const std::string suffix = ":" + std::to_string(port);
  const auto addrs = local_ipv4();
  // Own addresses are compared as text, which works for the plain dotted form inet_ntop writes.
  const bool local = h == "localhost" || h == "0.0.0.0" || h == "::1" || h.rfind("127.", 0) == 0 ||
                     std::find(addrs.begin(), addrs.end(), h) != addrs.end();
  if (!local) return TargetKeys{{h + suffix}, false};
  TargetKeys out{{}, true};
  for (const auto& a : addrs) out.keys.push_back(a + suffix);
  if (out.keys.empty()) out.keys.push_back("127.0.0.1" + suffix);
  return out;
}

uint64_t backup_takeovers() { return g_takeovers.load(); }
void note_backup_takeover() { g_takeovers.fetch_add(1); }

}  // namespace ksrn
