/*
 * Maps a request target to a reply by testing prefixes in a fixed order, with the remote page as
 * the answer when nothing else fits. Routes that send commands or reveal the show's time and state
 * first pass key_given(), which accepts a key from the header or the query. Query text is split at
 * "&" before its values are decoded, so an encoded "&" stays inside its value. Live data comes
 * from the callbacks in WebSources, while the replies hold no connection state and leave headers
 * to the caller.
 */
#include "remote/web_routes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "remote/remote_assets.h"
#include "remote/win_page.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr size_t kMaxCommandBytes = 256;
constexpr const char* kHtml = "text/html; charset=utf-8";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool iequals_ascii(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// Pads to at least two digits without cutting: 7 gives "07", 123 gives "123".
std::string pad2(uint64_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// Every CR LF first becomes LF, then every LF becomes CR LF: the script runs under cmd.exe.
std::string crlf_lines(std::string_view text) {
  // Normalising first keeps existing CR LF pairs from gaining a second CR: "a\r\nb\n" becomes
  // "a\nb\n", then "a\r\nb\r\n". A CR not followed by LF is kept.
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
  std::string out;
  out.reserve(lf.size() + lf.size() / 20);
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Without a key_ok callback every request is refused. A wrong header key doesn't end the check:
// each "k" value of the query is tried too, and one match is enough.
bool key_given(const WebRequest& req, std::optional<std::string_view> query, const WebSources& src) {
  if (!src.key_ok) return false;
  if (!req.key_header.empty() && src.key_ok(req.key_header)) return true;
  if (query)
    for (const auto& k : query_values(*query, "k"))
      if (src.key_ok(k)) return true;
  return false;
}

WebReply forbidden() { return http_response(403, "forbidden", "text/plain"); }

WebReply firewall_script_route(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  const std::string_view name = kFirewallScriptName;
  // The target must begin with "/win/", whose 5 characters are skipped. The length test runs
  // first, so substr(5) can't start past the end. The name matches in either letter case, but the
  // download carries the constant's spelling.
  if (path.size() == 5 + name.size() && iequals_ascii(path.substr(5), name)) {
    WebReply r = http_response(200, crlf_lines(firewall_script()), "application/octet-stream");
    r.attachment = std::string(name);
    return r;
  }
  return http_response(404, "", "text/plain");
}

WebReply font_route(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (auto font = remote_font(path)) {
    WebReply r = http_response(200, std::string(*font), "font/woff2");
    r.cacheable = true;
    return r;
  }
  return http_response(404, "", "text/plain");
}

}  // namespace

WebReply http_response(uint16_t status, std::string body, std::string content_type) {
  WebReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

std::string decode_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // An escape cut off by the end of the text, or one with a non-hex digit, keeps its "%" and
      // the following characters are handled normally: "%4G" stays "%4G", while "a%20b+c" gives "a
      // b c".
      const bool two_more = i + 2 < text.size();
      const int hi = two_more ? hex_value(text[i + 1]) : -1, lo = two_more ? hex_value(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      out.push_back('%');
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  // UTF-8 is repaired only after all bytes are decoded, because one character can span several
  // escapes, as "%C3%A9" does.
  return utf8_lossy(out);
}

// The result is a view into target, which must outlive it. "/cmd?action=go?x" gives "action=go".
std::optional<std::string_view> target_query(std::string_view target) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  return rest.substr(0, rest.find('?'));
}

std::vector<std::string> query_values(std::string_view query, std::string_view name) {
  std::vector<std::string> out;
  const std::string prefix = std::string(name) + "=";
  // Names are compared undecoded and in exact case, and repeats are kept: "k=a&k=b" yields "a" and
  // "b" for "k". A part without "=" never matches.
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (starts_with(part, prefix)) out.push_back(decode_query_value(part.substr(prefix.size())));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string timecode_text_json(int64_t frame, std::optional<int64_t> snapshot_offset, int64_t global_offset,
                               uint64_t fps) {
  int64_t sum;
  // Overflow needs both terms to have the same sign, so the sign of frame tells which end was
  // passed: the maximum for positive, 0 for negative.
  if (__builtin_add_overflow(frame, snapshot_offset.value_or(global_offset), &sum))
    sum = frame > 0 ? INT64_MAX : 0;  // saturate: a huge offset never wraps into a wrong time
  const uint64_t frames = sum < 0 ? 0 : static_cast<uint64_t>(sum);
  const uint64_t rate = fps < 2 ? 1 : fps;
  // Frame 3760 with offset -150 at 25 fps gives 3610 frames: 144 whole seconds and 10 frames left,
  // so "00:02:24:10".
  const uint64_t secs = frames / rate;
  const std::string tc = pad2(secs / 3600) + ":" + pad2((secs / 60) % 60) + ":" + pad2(secs % 60) + ":" +
                         pad2(frames - secs * rate);
  return "{\"tc\":\"" + tc + "\"}";
}

std::string state_body(const std::string& clock_json, const std::string& app_state) {
  // Only the first character is checked; the text is inserted unparsed, so its sender must supply
  // a complete JSON object. The fallback keeps the body valid while nothing has been pushed.
  const std::string app = !app_state.empty() && app_state.front() == '{' ? app_state : "{\"folders\":[]}";
  return "{\"clock\":" + clock_json + ",\"app\":" + app + "}";
}

std::string review_page(std::string_view remote_page) {
  std::string out;
  out.reserve(remote_page.size() + 16);
  const std::string_view tag = "<body>";
  while (true) {
    const size_t at = remote_page.find(tag);
    // When no tag is left, at is npos and this appends the whole remainder, so a page without the
    // exact tag comes back unchanged.
    out.append(remote_page.substr(0, at));
    if (at == std::string_view::npos) break;
    out.append("<body class=\"review\">");
    remote_page.remove_prefix(at + tag.size());
  }
  return out;
}

// Splits the list at commas and strips blanks and the "W/" mark from both sides before comparing,
// so W/"5" matches "5". The quotes remain part of the comparison.
bool etag_listed(std::string_view list, std::string_view etag) {
  const auto opaque = [](std::string_view tag) {
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    return tag.starts_with("W/") ? tag.substr(2) : tag;
  };
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view tag = opaque(list.substr(start, comma - start));
    if (tag == "*" || tag == opaque(etag)) return true;
    start = comma + 1;
  }
  return false;
}

namespace {

WebReply state_route(const WebRequest& req, const WebSources& src) {
  // Without a version callback each request gets the full body and no validator.
  if (!src.state_version) return http_response(200, state_body(src.clock_json(), src.app_state()), "application/json");
  char etag[32];
  // The version is read before the text. If a new state arrives in between, the newer body carries
  // the older tag and the client simply fetches again; the other order could leave it keeping old
  // text under the new tag.
  std::snprintf(etag, sizeof etag, "W/\"%016llx\"", static_cast<unsigned long long>(src.state_version()));
  WebReply reply = etag_listed(req.if_none_match, etag)
                       ? http_response(304, "", "application/json")
                       : http_response(200, state_body(src.clock_json(), src.app_state()), "application/json");
  reply.etag = etag;
  return reply;
}

}  // namespace

// The callbacks a route uses must be set, since calling an empty std::function throws; only key_ok
// and state_version are tested for being empty.
WebReply route_web_request(const WebRequest& req, const WebSources& src) {
  const std::string& t = req.target;
  if (starts_with(t, "/win/")) return firewall_script_route(t);
  // "/win" must be the whole path here, so a target such as "/window" falls through to the remote
  // page.
  if (t == "/win" || starts_with(t, "/win?")) return http_response(200, src.win_page(req.peer_ip, req.host), kHtml);
  if (starts_with(t, "/cmd")) {
    const auto query = target_query(t);
    if (!key_given(req, query, src)) return forbidden();
    if (query)
      for (const auto& action : query_values(*query, "action"))
        if (!action.empty() && action.size() <= kMaxCommandBytes) src.deliver(action);
    return http_response(200, "ok", "text/plain");
  }
  // The show's time and state are for the devices that scanned the key, as the commands are.
  const bool show_route = starts_with(t, "/tc") || starts_with(t, "/clock") || starts_with(t, "/state");
  // One check stands before all three show routes, so a new route that reveals show data must be
  // added to show_route as well.
  if (show_route && !key_given(req, target_query(t), src)) return forbidden();
  if (starts_with(t, "/tc")) return http_response(200, src.tc_json(), "application/json");
  if (starts_with(t, "/clock")) return http_response(200, src.clock_json(), "application/json");
  if (starts_with(t, "/state")) return state_route(req, src);
  if (starts_with(t, "/review")) return http_response(200, review_page(remote_page()), kHtml);
  if (starts_with(t, "/favicon")) return http_response(404, "", "text/plain");
  if (starts_with(t, "/font/")) return font_route(t);
  // Unknown paths get the remote page with status 200 and need no key.
  return http_response(200, std::string(remote_page()), kHtml);
}

}  // namespace ksrn
