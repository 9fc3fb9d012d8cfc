#include "cues/backup_gate.h"

namespace ksrn {

std::atomic<int64_t> LAST_STEPPED_FRAME{0};

namespace {
thread_local uint32_t t_sent = 0;
thread_local uint32_t t_withheld = 0;
thread_local const CueSink* t_sink = nullptr;
std::atomic<bool> g_beat_requested{false};
std::atomic<uint64_t> g_takeovers{0};

void send_to_osc(const SchedMsg& /*msg*/) {
  // The OSC sender is wired here once it is on the trunk.
}
}  // namespace

void set_thread_cue_sink(const CueSink* sink) { t_sink = sink; }

void gate_cue_send(const SchedMsg& msg) {
  if (t_sink)
    (*t_sink)(msg);
  else
    send_to_osc(msg);
  ++t_sent;
}

void begin_backup_frame(int64_t /*absolute_frame*/) {
  t_sent = 0;
  t_withheld = 0;
}

uint32_t step_sent() { return t_sent; }
uint32_t step_withheld() { return t_withheld; }

void request_backup_beat() { g_beat_requested.store(true); }

uint64_t backup_takeovers() { return g_takeovers.load(); }

}  // namespace ksrn
