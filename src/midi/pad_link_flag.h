#pragma once
// Whether the pad-light sibling is linked: true while one of its "welcome" datagrams was heard within the
// last 3 s. The pad link keeps it up to date; the MIDI source filter reads it, because while the link is up
// the sibling's presses arrive through the link and its MIDI ports would double them.
#include <atomic>

namespace ksrn {

extern std::atomic<bool> PAD_LINK_UP;

}  // namespace ksrn
