/*
 * Turns the bytes of an HTTP response received so far into one verdict. parse_http_response keeps
 * nothing between calls and starts again at the first byte, so the caller must pass the whole
 * buffer each time, not just the new part. It splits the head into lines, reads the status and the
 * framing headers, then takes the body. The ended flag decides what a shortage of bytes means:
 * read on, or give up with an error text.
 */
#include "links/http_response.h"

#include <optional>
#include <vector>

#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// While the connection is open the error text is dropped and the default kind, Incomplete, asks
// the caller to read on.
HttpParse incomplete_or(bool ended, std::string error) {
  HttpParse p;
  if (ended) {
    p.kind = HttpParse::Kind::Failed;
    p.error = std::move(error);
  }
  return p;
}

HttpParse failed(std::string error) { return incomplete_or(true, std::move(error)); }

// Digits of the given base with an optional leading "+", fitting 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view s, unsigned base) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = unsigned(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = unsigned(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Tested before multiplying, since v * base + d fits 64 bits exactly when v <= (UINT64_MAX -
    // d) / base. In base 16 the bound is 2^60 - 1, so "FFFFFFFFFFFFFFFF" passes and one more digit
    // is refused.
    if (d >= base || v > (UINT64_MAX - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// Words separated by (Unicode) white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    // Decoding moves i past the character, so its start is kept for cutting the word.
    const size_t at = i;
    const bool space = is_unicode_space(utf8_decode_at(text, i));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::optional<uint16_t> parse_status_line(std::string_view line) {
  const auto words = split_words(line);
  if (words.size() < 2 || words[0].size() < 5 || !words[0].starts_with("HTTP/")) return std::nullopt;
  const auto code = parse_unsigned(words[1], 10);
  if (!code || *code > 65535) return std::nullopt;
  return static_cast<uint16_t>(*code);
}

// Each pass reads a size line, its data and two closing bytes. For "4\r\nWiki\r\n0\r\n" the first
// line ends at 1, the data starts at 3 and the next size line at 3 + 4 + 2 = 9, where size 0
// completes the body. Each break leads to the same verdict: Incomplete while the connection is
// open, "bad chunks" once it has ended.
HttpParse decode_chunked(std::string_view body, bool ended, uint16_t status) {
  std::string data;
  size_t at = 0;
  for (;;) {
    const size_t eol = body.find(kCrLf, at);
    if (eol == std::string_view::npos) break;
    std::string line = utf8_lossy(body.substr(at, eol - at));
    if (const size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    const auto size = parse_unsigned(trim_space(line), 16);
    if (!size) break;
    if (*size == 0) {
      HttpParse p;
      p.kind = HttpParse::Kind::Complete;
      p.status = status;
      p.body = std::move(data);
      return p;
    }
    const size_t data_at = eol + kCrLf.size();
    // The limit is tested first so that *size + 2 cannot wrap around; data_at never exceeds
    // body.size(), because the CR LF before it was found inside body.
    if (*size > kMaxResponseBody || body.size() - data_at < *size + 2) break;
    data.append(body.substr(data_at, *size));
    if (data.size() > kMaxResponseBody) break;
    // The two bytes after the data should be CR LF; they are skipped unread.
    at = data_at + *size + 2;
    if (body.size() - at <= 1) break;
  }
  return incomplete_or(ended, "bad chunks");
}

}  // namespace

HttpParse parse_http_response(std::string_view bytes, bool ended) {
  const size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return incomplete_or(ended, "no header");
  const std::string head = utf8_lossy(bytes.substr(0, head_end));
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    const size_t eol = head.find(kCrLf, at);
    // The last line has no CR LF of its own and takes the rest of the head. So at least one line
    // is stored, and lines[0] exists even for an empty head.
    lines.push_back(std::string_view(head).substr(at, eol == std::string::npos ? std::string::npos : eol - at));
    if (eol == std::string::npos) break;
    at = eol + kCrLf.size();
  }
  const auto status = parse_status_line(lines[0]);
  // Fails even while the connection is open: the head is complete, so further bytes cannot change
  // it.
  if (!status) return failed("bad status");

  std::optional<uint64_t> length;
  bool chunked = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim_space(lines[i].substr(0, colon)));
    const std::string_view value = trim_space(lines[i].substr(colon + 1));
    if (name == "content-length") length = parse_unsigned(value, 10);
    if (name == "transfer-encoding") chunked = ascii_lower(value).find("chunked") != std::string::npos;
  }

  // Cut from the raw bytes rather than from head, whose length may differ after the lossy
  // decoding.
  const std::string_view body = bytes.substr(head_end + 4);
  if (chunked) return decode_chunked(body, ended, *status);
  HttpParse p;
  p.status = *status;
  if (length) {
    if (*length > kMaxResponseBody) return failed("too large");
    if (body.size() < *length) return incomplete_or(ended, "cut short");
    p.kind = HttpParse::Kind::Complete;
    p.body = std::string(body.substr(0, *length));
    return p;
  }
  // Without framing headers only the end of the connection marks the end of the body, so until
  // then the answer stays Incomplete, with the status already filled in.
  if (!ended) return p;
  p.kind = HttpParse::Kind::Complete;
  p.body = std::string(body);
  return p;
}

}  // namespace ksrn
