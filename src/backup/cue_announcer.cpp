#include "backup/cue_announcer.h"

#include "backup/flags.h"
#include "backup/heartbeat.h"

namespace ksrn {
namespace {

class CueAnnouncer final : public OscAnnouncer {
 public:
  std::unique_lock<std::mutex> hold() override { return beat_order_lock(); }

  OscCompanion companion() override {
    // Off, or quitting with the goodbyes sent: an ordinary beat now would make the peers count this machine
    // alive again.
    if (!BACKUP_FLAGS.enabled.load() || BACKUP_FLAGS.mute.load(std::memory_order_acquire)) return {};
    HeartbeatDatagrams beat = heartbeat_datagrams(false);
    return {std::move(beat.bytes), std::move(beat.to)};
  }
};

}  // namespace

std::shared_ptr<OscAnnouncer> make_cue_announcer() { return std::make_shared<CueAnnouncer>(); }

void install_cue_announcer() { set_osc_announcer(make_cue_announcer()); }

}  // namespace ksrn
