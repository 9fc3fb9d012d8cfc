#pragma once
// The pad layout fetch: one GET /pads to the pad-light sibling's HTTP service on 127.0.0.1 (its port from
// the last "welcome"), on a short-lived thread "pad-link-http", all within 1.5 s. One fetch at a time;
// an announcement heard during one fetches again when it ends. After a failure none starts for 3 s unless
// the sibling announces new pads.
#include <cstdint>
#include <optional>
#include <string>

#include "links/pad_link.h"
#include "util/json.h"

namespace ksrn {

// The request, byte for byte.
std::string pad_fetch_request(uint16_t port);

// Starts a fetch unless one runs or the last one failed less than 3 s ago.
void start_pad_fetch(PadLink& link);

// Body of "pad-link-http": fetches, then keeps and reports the document, or records the failure; once more
// for an announcement heard meanwhile.
void pad_link_fetch_pads(PadLink& link, uint16_t port);

// The answer's document (its body text) once a fetch has read a complete 200 answer; false when the body
// is not a JSON object with a "pads" array. On success the document is stored, counted into the link
// status and emitted as "lanternix-pads".
bool accept_pad_answer(PadLink& link, std::string_view body);

// `pad_link_pads`: forgets the description hashes and answers the kept document (null before the first).
Json pad_link_pads(PadLink& link);

}  // namespace ksrn
