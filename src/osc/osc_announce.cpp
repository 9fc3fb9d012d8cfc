/*
 * Keeps the process-wide announcer behind a mutex; readers get a shared copy, so a replaced
 * announcer lives until its last user drops it.
 */
#include "osc/osc_announce.h"

namespace ksrn {
namespace {

std::mutex g_mu;
std::shared_ptr<OscAnnouncer> g_announcer;

}  // namespace

void set_osc_announcer(std::shared_ptr<OscAnnouncer> announcer) {
  std::lock_guard lock(g_mu);
  g_announcer = std::move(announcer);
}

std::shared_ptr<OscAnnouncer> osc_announcer() {
  std::lock_guard lock(g_mu);
  return g_announcer;
}

}  // namespace ksrn
