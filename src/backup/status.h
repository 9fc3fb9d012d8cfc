#pragma once
// backup_status and the payload of "backup-peers": this machine, its peers, the split of the schedule's
// destinations, the machine it follows, the last show-sync state and the two ports. Keys sorted at every level.
#include "util/json.h"

namespace ksrn {

Json backup_status_json();

}  // namespace ksrn
