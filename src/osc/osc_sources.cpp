#include "osc/osc_sources.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "osc/target_stats.h"

namespace ksrn {
namespace {

constexpr auto kForgetAfter = std::chrono::seconds(120);
constexpr size_t kPruneAbove = 64;
// UDP source addresses are easily forged: a flood from thousands of addresses within the 120 s would grow
// the table without end, and every datagram's look for stale entries with it until the listener fell behind
// Resolume's feedback. Past this bound, far above the senders of any show, a new address takes the place of
// the one heard longest ago.
constexpr size_t kMaxSources = 256;

}  // namespace

bool looks_like_resolume(const uint8_t* data, size_t size) {
  if (size < 12) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("/composition")) return true;
  return bytes.starts_with("#bundle") && bytes.substr(0, 48).find("/composition") != std::string_view::npos;
}

void OscSources::note(const std::string& ip, uint16_t port, bool resolume, MonoTime now) {
  std::lock_guard lock(mu_);
  if (sources_.size() >= kMaxSources && !sources_.contains(ip))
    sources_.erase(std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
      return a.second.last_seen < b.second.last_seen;
    }));
  auto [it, inserted] = sources_.try_emplace(ip, OscSourceInfo{now, 0, port, false});
  OscSourceInfo& s = it->second;
  s.last_seen = now;
  s.port = port;
  ++s.count;
  s.resolume = s.resolume || resolume;
  if (sources_.size() > kPruneAbove)
    std::erase_if(sources_, [now](const auto& e) { return e.second.last_seen + kForgetAfter < now; });
}

Json OscSources::status_json(MonoTime now) const {
  struct Row {
    uint64_t ago;
    Json json;
  };
  std::vector<Row> rows;
  {
    std::lock_guard lock(mu_);
    for (const auto& [ip, s] : sources_) {
      if (s.last_seen <= now && now - s.last_seen >= kForgetAfter) continue;
      const uint64_t ago = elapsed_ms(s.last_seen, now);
      Json e = Json::object();
      e["ip"] = ip;
      e["port"] = s.port;
      e["agoMs"] = ago;
      e["count"] = s.count;
      e["resolume"] = s.resolume;
      rows.push_back(Row{ago, std::move(e)});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ago < b.ago; });
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r.json));
  return out;
}

void OscSources::reset_for_tests() {
  std::lock_guard lock(mu_);
  sources_.clear();
}

OscSources& osc_sources() {
  static OscSources* sources = new OscSources;
  return *sources;
}

}  // namespace ksrn
