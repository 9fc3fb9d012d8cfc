#pragma once
// Per-target send statistics of the OSC sender, and the result of its last datagram.
//
// The target key is host + ":" + port exactly as queued, so localhost:7000 and 127.0.0.1:7000 are two
// targets. The table keeps at most 65 entries: a new key arriving when it holds more than 64 evicts the
// entry touched longest ago.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "osc/osc_send.h"
#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

struct OscTargetStats {
  uint64_t sent = 0;
  uint64_t errors = 0;
  std::optional<std::string> last_error;
  std::optional<std::string> kind;
  std::optional<MonoTime> last_ok;
  std::optional<MonoTime> last_err;
  MonoTime touched{};
};

struct SendFailure {
  std::string text;
  std::string kind;
};

class OscTargetStatsTable {
 public:
  // One datagram's outcome: nothing on success, else the failure.
  void record(const std::string& key, const std::optional<SendFailure>& failure, MonoTime now);
  Json status_json(MonoTime now) const;
  OscTargetErrors errors_of(const std::string& key) const;
  std::optional<std::string> last_send_error() const;
  size_t size() const;

 private:
  static constexpr size_t kMaxBeforeEvict = 64;
  mutable std::mutex mu_;
  std::map<std::string, OscTargetStats> stats_;  // byte order of the key, as the status lists them
  mutable std::mutex last_mu_;
  std::optional<std::string> last_send_error_;
};

// The kind word of a failed send, by the error's meaning: "permission", "host_unreachable",
// "network_unreachable", "addr_not_available" or "other".
std::string send_error_kind(std::error_code ec);

// Whole milliseconds from `then` to `now`, 0 when `then` lies after `now`.
uint64_t elapsed_ms(MonoTime then, MonoTime now);

}  // namespace ksrn
