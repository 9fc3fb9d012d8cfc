#pragma once
// The pad layout document the pad-light sibling serves at GET /pads, as kept and handed to the front end:
//   {"layout":{"controller":..,"id":..,"name":..},"midiPort":..,"pads":[..],"sv":..}
// Texts are cut (controller and name 80, id 40, midiPort 120 characters), pads keep only elements whose
// "key" is a valid pad key, at most 600, each copied whole.
#include <string_view>

#include "util/json.h"

namespace ksrn {

inline constexpr size_t kMaxPads = 600;

// "n", "cc" or "pb", ":", channel 1-16, ":", number 0-127; both numbers one to three ASCII digits.
bool is_valid_pad_key(std::string_view key);

// The elements of `pads` (an array) that are objects with a valid "key", in order, at most 600.
Json filter_valid_pads(const Json& pads);

// The kept document built from the sibling's answer, which must be an object with a "pads" array;
// nullopt otherwise.
std::optional<Json> build_pad_document(const Json& answer);

}  // namespace ksrn
