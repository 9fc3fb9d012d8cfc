/*
 * Counts send outcomes per target key and remembers the error of the latest datagram over all
 * targets. record() is the only writer; the other methods return copies of what it stored. The
 * per-target map and the last error have separate mutexes that are taken one after the other, so a
 * reader can briefly see one updated before the other.
 */
#include "osc/target_stats.h"

#include <algorithm>

namespace ksrn {

uint64_t elapsed_ms(MonoTime then, MonoTime now) {
  // Without this guard a negative difference would turn into a huge unsigned number.
  if (then >= now) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<milliseconds>(now - then).count());
}

std::string send_error_kind(std::error_code ec) {
  // Maps the platform's errno code to its portable condition, which can be compared with std::errc
  // values.
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted) return "permission";
  if (c == std::errc::host_unreachable) return "host_unreachable";
  if (c == std::errc::network_unreachable || c == std::errc::network_down) return "network_unreachable";
  if (c == std::errc::address_not_available) return "addr_not_available";
  return "other";
}

void OscTargetStatsTable::record(const std::string& key, const std::optional<SendFailure>& failure, MonoTime now) {
  {
    std::lock_guard lock(mu_);
    auto it = stats_.find(key);
    if (it == stats_.end()) {
      // Checked before the insert: with 65 entries one is erased and the new key brings the count
      // back to 65.
      if (stats_.size() > kMaxBeforeEvict) {
        auto oldest = std::min_element(stats_.begin(), stats_.end(),
                                       [](const auto& a, const auto& b) { return a.second.touched < b.second.touched; });
        stats_.erase(oldest);
      }
      it = stats_.emplace(key, OscTargetStats{}).first;
    }
    OscTargetStats& s = it->second;
    s.touched = now;
    // A failure leaves last_ok alone and a success leaves last_error and kind alone, so the old
    // error text outlives a recovery; errors_of tells the two apart by time.
    if (failure) {
      ++s.errors;
      s.last_error = failure->text;
      s.kind = failure->kind;
      s.last_err = now;
    } else {
      ++s.sent;
      s.last_ok = now;
    }
  }
  std::lock_guard lock(last_mu_);
  if (failure)
    last_send_error_ = "send to " + key + ": " + failure->text;
  else
    last_send_error_.reset();
}

Json OscTargetStatsTable::status_json(MonoTime now) const {
  const auto opt_text = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  const auto age = [now](const std::optional<MonoTime>& t) { return t ? Json(elapsed_ms(*t, now)) : Json(nullptr); };
  Json out = Json::array();
  std::lock_guard lock(mu_);
  for (const auto& [key, s] : stats_) {
    Json e = Json::object();
    e["target"] = key;
    e["sent"] = s.sent;
    e["errors"] = s.errors;
    e["lastError"] = opt_text(s.last_error);
    e["kind"] = opt_text(s.kind);
    e["lastOkAgoMs"] = age(s.last_ok);
    e["lastErrAgoMs"] = age(s.last_err);
    out.push_back(std::move(e));
  }
  return out;
}

OscTargetErrors OscTargetStatsTable::errors_of(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = stats_.find(key);
  if (it == stats_.end()) return {};
  const OscTargetStats& s = it->second;
  // With last_err at 10 s and last_ok at 12 s the target counts as recovered; equal times count as
  // recovered too.
  const bool failed_last = s.last_err && (!s.last_ok || *s.last_err > *s.last_ok);
  return OscTargetErrors{s.last_error, s.errors, failed_last, s.kind};
}

std::optional<std::string> OscTargetStatsTable::last_send_error() const {
  std::lock_guard lock(last_mu_);
  return last_send_error_;
}

size_t OscTargetStatsTable::size() const {
  std::lock_guard lock(mu_);
  return stats_.size();
}

}  // namespace ksrn
