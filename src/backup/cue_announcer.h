#pragma once
// The OSC sender's announcer while backup is on: the heartbeat that tells the peers a cue left goes out in
// the same system call as the cue's datagram, so a machine killed at any moment has either sent both or
// neither, and a survivor neither replays a cue that reached its target nor skips one that did not.
#include <memory>

#include "osc/osc_announce.h"

namespace ksrn {

// A new announcer (the unit tests give it to a sender of their own).
std::shared_ptr<OscAnnouncer> make_cue_announcer();

// Registers the announcer with the process-wide OSC sender (once backup starts; harmless when repeated).
void install_cue_announcer();

}  // namespace ksrn
