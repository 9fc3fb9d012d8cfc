#pragma once
// The tempo sibling's HTTP service on 127.0.0.1 (first free port from 47405, KSRN_BPM_HTTP, 11 tries):
//   GET /ping          "Kestrune 3.1.1"
//   GET /state         the show state the front end pushed (application/json), header X-SV = its version
//   GET /audio/<id>    the stored song's bytes, 404 "no such audio"
//   POST /pads         JSON body handed to the front end as "bpm-pads"; 400 "bad json"
// Only requests carrying the header X-Pulsdrift with a local Host (or none) pass (403 "forbidden"); at most
// 8 are served at once (503 "busy").
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/bpm_link.h"
#include "project/audio_store.h"
#include "shell/shell.h"

namespace ksrn {

inline constexpr uint16_t kBpmHttpDefaultPort = 47405;
inline constexpr size_t kBpmMaxInFlight = 8;
inline constexpr size_t kBpmBodyLimit = 2'000'000;

struct BpmHttpReply {
  int status = 200;
  std::optional<std::string> content_type = "text/plain; charset=UTF-8";  // none: no Content-Type at all
  std::string body;
  AudioData song;                        // when set, the answer's body is these bytes, sent without a copy
  std::optional<uint64_t> state_version;  // the X-SV header
};

// The sibling's header is present and every Host header names this machine's loopback ("127.0.0.1",
// "localhost" or "[::1]", any case, with or without a port).
bool bpm_http_gate(bool has_key, const std::vector<std::string>& host_headers);

// The answer for one admitted request, on its raw target (path and query as sent). `read_body` gives the
// body, or nullopt when it could not be read whole within kBpmBodyLimit bytes; it is called for POST /pads only.
BpmHttpReply handle_bpm_http_request(BpmLink& link, const AppHandle& app, std::string_view method,
                                     std::string_view target, const std::function<std::optional<std::string>()>& read_body,
                                     SharedAudioStore& store = audio_store());

// KSRN_BPM_HTTP as the first port to try; 47405 when unset or not a port.
uint16_t bpm_http_first_port();

// Body of the thread "bpm-link-http": binds and serves for the life of the process; returns only when no
// port of the range could be bound (after one line on standard error).
void bpm_link_http_server(AppHandle app, BpmLink& link = bpm_link());

}  // namespace ksrn
