#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// MIDI, TouchOSC, OSC record mode and the Resolume MIDI shortcut map.
void register_midi_commands(CommandTable& table);

}  // namespace ksrn
