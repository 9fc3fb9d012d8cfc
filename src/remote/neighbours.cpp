/*
 * Thin forwarding layer that lets the web remote read timecode and OSC input state without
 * including those subsystems' headers itself.
 */
#include "remote/neighbours.h"

#include "osc/listener.h"
#include "remote/web_routes.h"
#include "timecode/clock.h"
#include "timecode/snapshot.h"

namespace ksrn {

std::string remote_clock_state_json() { return timecode_state_json(); }

std::string remote_tc_json() {
  // One snapshot supplies frame, offset and rate, so the three come from the same reading; the LTC
  // offset is loaded separately.
  const TimecodeSnapshot snap = timecode_snapshot();
  return timecode_text_json(snap.frame, snap.offset, LTC_OFFSET_FRAMES.load(), snap.fps);
}

uint16_t remote_osc_input_port() { return osc_input_port(); }

}  // namespace ksrn
