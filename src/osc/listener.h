#pragma once
// The two OSC listeners (the input port the user configures, and Resolume's feedback port when it differs)
// and what other parts of the program read of them.
#include <cstdint>
#include <functional>
#include <string>

#include "osc/osc_packet.h"
#include "shell/shell.h"
#include "util/set_once.h"

namespace ksrn {

// Port of the running input listener, 0 when none.
uint16_t osc_input_port();
// Port of the running Resolume feedback listener, 0 when none.
uint16_t osc_feedback_port();

// The record mode's consumer: each decoded packet (depth 0) with the sender text "ip:port", called on the
// listener threads while the record flag is set and rec_osc_emitter() holds a handle.
using OscRecordConsumer = std::function<void(const OscPacket& packet, const std::string& from)>;
void set_osc_record_consumer(OscRecordConsumer consumer);

// The application handle "rec-osc" is emitted through; set once, by the first listener start.
SetOnce<AppHandle>& rec_osc_emitter();

}  // namespace ksrn
