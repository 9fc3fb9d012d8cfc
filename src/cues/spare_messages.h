#pragma once
// Spare OSC message lists of the calling thread. The follow passes build and drop many short lists whose
// messages carry long addresses; allocating a list, and each message's address and argument list, cost
// those passes more than their decisions. A list dropped here lends its storage to the next one built.
#include <string_view>
#include <vector>

#include "cues/schedule.h"

namespace ksrn {

// An empty list, with capacity when a dropped one was spare.
std::vector<SchedMsg> spare_message_list();
// Appends the message (to, address, [arg]) to `list`, reusing a dropped message's storage when there is one.
void append_message(std::vector<SchedMsg>& list, const Target& to, std::string_view address, const OscArg& arg);
// `to` becomes a copy of `m`, in the storage it has.
void copy_message(SchedMsg& to, const SchedMsg& m);
// Appends a copy of `m` the same way.
void append_message(std::vector<SchedMsg>& list, const SchedMsg& m);
// Moves the messages of `more` to the end of `list` and drops the emptied `more`.
void append_messages(std::vector<SchedMsg>& list, std::vector<SchedMsg>&& more);
// Appends copies of the messages of `more`, each the way append_message copies one.
void append_messages(std::vector<SchedMsg>& list, const std::vector<SchedMsg>& more);
// The messages of `list` become spare; `list` is left empty and keeps its capacity.
void drop_messages(std::vector<SchedMsg>& list);
// The list and its messages become spare.
void drop_message_list(std::vector<SchedMsg>&& list);
// `list` takes the messages of `by`; what it held before is dropped.
void replace_messages(std::vector<SchedMsg>& list, std::vector<SchedMsg>&& by);

}  // namespace ksrn
