#pragma once
// Who may drive the browser host: only a page this program served to 127.0.0.1 itself, holding the
// per-launch token. The Host check stops DNS-rebinding pages, the Origin check other local pages, the token
// every other local process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

struct RequestGuard {
  uint16_t port = 0;
  std::string token;

  // Host is "127.0.0.1:<port>" or "localhost:<port>" (the port may be left out only when it is 80).
  bool host_allowed(std::string_view host) const;
  // No Origin (curl, same-origin navigation), or this very origin.
  bool origin_allowed(std::optional<std::string_view> origin) const;
  bool token_matches(std::string_view given) const;
};

// Equal texts, in time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// KSRN_SERVE_TOKEN when set and not empty, else 32 random hexadecimal digits.
std::string serve_token();

}  // namespace ksrn
