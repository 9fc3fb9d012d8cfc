/*
 * Decides from a request's Host, Origin and token whether it may proceed; each check stands alone
 * and the caller combines them. The port is read on every call, so the host and origin checks
 * match real requests only once the bound port is stored.
 */
#include "shell/browser/request_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>

namespace ksrn {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  // Runs over the whole of a without an early exit. A shorter b is padded with zeros, which cannot
  // produce a match because diff already records the unequal lengths.
  for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i]) ^ uint8_t(i < b.size() ? b[i] : 0);
  return diff == 0;
}

bool RequestGuard::host_allowed(std::string_view host) const {
  const std::string h = lower(host);
  const std::string p = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost"}) {
    if (h == name + p) return true;
    if (port == 80 && h == name) return true;
  }
  return false;
}

bool RequestGuard::origin_allowed(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  const std::string o = lower(*origin);
  const std::string p = ":" + std::to_string(port);
  return o == "http://127.0.0.1" + p || o == "http://localhost" + p;
}

bool RequestGuard::token_matches(std::string_view given) const {
  // Without the first test, an unset token would equal an empty given one.
  return !token.empty() && constant_time_equal(token, given);
}

std::string serve_token() {
  if (const char* env = std::getenv("KSRN_SERVE_TOKEN"); env && *env) return env;
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token.push_back(kHex[rd() & 15]);
  return token;
}

}  // namespace ksrn
