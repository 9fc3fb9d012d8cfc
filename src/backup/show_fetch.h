#pragma once
// The show fetch of a following machine: ask the leader's show service for its show, download the songs
// this machine lacks (each checked against its announced length and content key), store them, rename the
// show's audio ids to the local ones, and hand the result to the front end as "backup-show".
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "util/json.h"

namespace ksrn {

// One HTTP/1.0 GET, its answer read until the peer closes: the body of a 200 answer, at most `limit` bytes
// (a longer body ends with "answer too large"), or the error text: the system's text of a connect, write or
// read failure or a read time-out, "answer too slow" when the whole answer has not arrived by the deadline,
// "bad reply" for an answer without a whole head (or one longer than a show service sends), or the first
// line of any other answer ("HTTP/1.1 404 Not Found").
struct HttpGetResult {
  std::string body;
  std::string error;
  bool ok() const { return error.empty(); }
};
HttpGetResult http_get(const std::string& address, uint16_t port, const std::string& path, int read_timeout_s,
                       size_t limit, std::chrono::milliseconds deadline);

// The "backup-show" payload {"from","light","sh","songs"}, or the error text that ends the fetch: among
// them "sync too slow" once the whole sync, show and songs, has taken 20 minutes.
struct FetchResult {
  Json payload;
  std::string error;
};
FetchResult fetch_show(const std::string& address, uint16_t port, const std::string& from);

// Runs the fetch on an unnamed detached thread; its end (or a thread that cannot start) clears the
// fetch-in-progress flag.
void start_show_fetch(const std::string& from, const std::string& address, uint16_t port);

// A /show answer larger than this is refused: shows carry their songs by reference, so the text is small.
inline constexpr size_t kMaxShowBytes = 64u << 20;

}  // namespace ksrn
