#pragma once
// The show service on "backup-http": GET /show?g=<group> answers the light session with the references of
// its songs; GET /audio/<key>-<length> answers one song's bytes. Everything else is 404 "not found".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/audio_store.h"

namespace ksrn {

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex): the group in the /show query.
std::string percent_encode(std::string_view text);

// A song length as the routes and the fetch read it: an optional "+", decimal digits only, fitting 64 bits.
std::optional<uint64_t> parse_dec_u64(std::string_view text);

struct ShowServiceReply {
  int status = 404;
  std::string content_type = "text/plain; charset=UTF-8";  // empty: no Content-Type header
  std::string body = "not found";
  AudioData song;  // a song answer: the stored bytes, shared (never copied under the store's lock)
};

// Routes one request by its raw target (as sent in the request line), whatever its method.
ShowServiceReply route_show_request(std::string_view target);

// The ShowReply of /show for a light session text; the "audio" members come from the store.
std::string show_reply_json(const std::string& light, const std::string& from);

// Body of "backup-http": serves while backup is enabled, closes the port within 300 ms after it is turned
// off, retries a busy port every 2 s. Never returns.
void backup_http_loop();

}  // namespace ksrn
