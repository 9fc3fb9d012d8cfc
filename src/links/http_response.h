#pragma once
// The small HTTP/1.1 response reader of the pad layout fetch. It is asked again each time more bytes have
// arrived (and once more when the sibling has closed the connection) and answers one of: more bytes are
// needed, a failure with a short text, or the status and the body.
//
// Body framing, in this order: "Transfer-Encoding" containing "chunked" (chunk sizes in hex, extensions
// after ";" ignored, the body ends at the chunk of size 0; trailers are not read); a "Content-Length"
// (the first that many bytes); otherwise everything until the connection ends. Bodies are limited to
// 4 MiB ("too large" for a longer announced length; a longer chunked body is "bad chunks").
#include <cstdint>
#include <string>
#include <string_view>

namespace ksrn {

inline constexpr size_t kMaxResponseBody = 4'194'304;

struct HttpParse {
  enum class Kind { Incomplete, Failed, Complete };
  Kind kind = Kind::Incomplete;
  std::string error;  // Failed: "no header", "bad status", "too large", "cut short", "bad chunks"
  uint16_t status = 0;
  std::string body;
};

HttpParse parse_http_response(std::string_view bytes, bool ended);

}  // namespace ksrn
