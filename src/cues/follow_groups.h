#pragma once
// What the engine has learned of Resolume's groups: which layers are known to take a group's column
// triggers (GROUP_LAYER_MEMBERS) and which are known not to (GROUP_LAYER_NON_MEMBERS). Resolume does not
// report group membership of layers counted in the whole composition, so a gated follow asks whether its clip
// connected after the group trigger and the answer is remembered here for the life of the process.
// Both sets are shared by every driver; each is emptied when it would grow past 2048 pairs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cues/schedule.h"
#include "util/clock.h"

namespace ksrn {

// The text before the first "/clips/"; the whole text without one; empty when it begins with "/clips/".
std::string_view clip_layer_address(std::string_view clip_address);

// The clip's layer is a known member of group g (never for g 0).
bool lookup_clip_layer_state(uint32_t group, std::string_view clip_address);
// The clip's layer is known not to be in group g.
bool layer_known_not_in_group(uint32_t group, std::string_view clip_address);
// The layers known to be members of group g, sorted: one read for matching many follows against one group.
std::vector<std::string> known_group_layers(uint32_t group);
// Records the layer as a member (and no longer as a non-member).
void mark_layer_in_group(uint32_t group, std::string_view clip_address);
// Records the layer as a non-member, unless it is a known member.
void mark_layer_not_in_group(uint32_t group, std::string_view clip_address);

// A gated follow's layer took the group trigger: its clip reported connected after `since` - 150 ms, or the
// layer is a known member and the clip is connected now.
bool follow_gate_confirmed(const SchedFollow& follow, MonoTime since);
bool follow_gate_confirmed(const SchedFollow& follow, const std::string& clip_address, MonoTime since);

// Tests: forget everything learned.
void forget_group_layers();

}  // namespace ksrn
