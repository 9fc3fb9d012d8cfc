#include "cues/installed.h"

#include <mutex>

namespace ksrn {

namespace {
std::mutex g_slot_mu;
ScheduleRef g_slot;
}  // namespace

ScheduleRef current_schedule() {
  std::lock_guard lock(g_slot_mu);
  return g_slot;
}

void clear_installed_schedule() {
  std::lock_guard lock(g_slot_mu);
  g_slot.reset();
}

}  // namespace ksrn
