#pragma once
// What the web remote answers for one request: the route table, decided on the raw request target.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

struct WebReply {
  uint16_t status = 200;
  std::string body;
  std::string content_type;
  std::optional<std::string> attachment;  // file name for "Content-Disposition: attachment"
  bool cacheable = false;                 // "public, max-age=86400" instead of "no-store"
  // The validator of an answer a client may keep and ask again about ("no-cache" instead of "no-store").
  std::optional<std::string> etag;
};

WebReply http_response(uint16_t status, std::string body, std::string content_type);

struct WebRequest {
  std::string target;                  // path and query exactly as sent
  std::optional<std::string> peer_ip;  // without port
  std::string host;                    // first Host header, "" without one
  std::string key_header;              // first X-Ksrn-Key header
  std::string if_none_match;           // the validators of the copy the client keeps
};

// Where the routes get what they serve; the server fills it with the real sources, tests with fakes.
struct WebSources {
  std::function<std::string()> clock_json;  // the clock state text (/clock, and "clock" of /state)
  std::function<std::string()> tc_json;    // the body of /tc
  std::function<std::string()> app_state;  // the state text the front end pushed
  std::function<void(const std::string&)> deliver;  // one remote command
  std::function<std::string(const std::optional<std::string>& peer_ip, const std::string& host)> win_page;
  std::function<bool(std::string_view key)> key_ok;  // the access key of /cmd and /state
  // The version of app_state's text, read before it; without it /state has no validator.
  std::function<uint64_t()> state_version;
};

// Routes every method alike. /state carries a weak ETag of the pushed state's version (the page reads only
// its app part; the clock comes from /clock) and answers 304 without a body to a client whose copy has it. /cmd and /state (prefixes) need the access key, as query "k" or header
// X-Ksrn-Key; without it they answer 403 "forbidden" and do nothing.
WebReply route_web_request(const WebRequest& request, const WebSources& sources);

// Percent-decoding of a query value as the remote page sends it: "%XY" with two hex digits is the byte,
// any other "%" stays, "+" is a space; invalid UTF-8 in the result becomes U+FFFD.
std::string decode_query_value(std::string_view text);

// The query of a target: after its first "?", up to the next "?" or the end; nullopt without "?".
std::optional<std::string_view> target_query(std::string_view target);

// Values of one query parameter, decoded, in order.
std::vector<std::string> query_values(std::string_view query, std::string_view name);

// The /tc body {"tc":"HH:MM:SS:FF"}: frame plus the offset (the snapshot's, else the global one), not
// below 0; a frame rate below 2 counts as 1; hours are not wrapped.
std::string timecode_text_json(int64_t frame, std::optional<int64_t> snapshot_offset, int64_t global_offset,
                               uint64_t fps);

// Whether an If-None-Match list names `etag` (or is "*"), compared weakly.
bool etag_listed(std::string_view if_none_match, std::string_view etag);

// The /state body {"clock":<clock>,"app":<app>}: the pushed text when it begins with "{", else
// {"folders":[]}.
std::string state_body(const std::string& clock_json, const std::string& app_state);

// The remote page with "<body>" turned into the review variant's body tag.
std::string review_page(std::string_view remote_page);

}  // namespace ksrn
