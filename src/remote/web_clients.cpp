/*
 * Keeps one entry for each client address that has made a request and turns the entries into a
 * short, sorted list for display. Requests feed record(), which classifies the User-Agent and
 * updates the entry; reports() later reads the same data with the caller's clock and addresses. A
 * map holds the entries and a vector holds the arrival order of their keys; both change together
 * under one mutex, so they always name the same addresses.
 */
#include "remote/web_clients.h"

#include <algorithm>

#include "platform/net_ifaces.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {
constexpr size_t kMaxClientsBeforeEviction = 64;
constexpr size_t kPathChars = 32;
constexpr size_t kMaxReports = 12;
constexpr auto kSilentAfter = std::chrono::seconds(1800);

}  // namespace

std::string classify_device(std::string_view user_agent) {
  const std::string ua = ascii_lower(user_agent);
  const auto has = [&](const char* w) { return ua.find(w) != std::string::npos; };
  // The order matters: iPhone and iPad browsers also say "like Mac OS X", and Android ones also
  // say "Linux", so the narrower words are tested first.
  if (has("iphone")) return "iphone";
  if (has("ipad")) return "ipad";
  if (has("android")) return "android";
  if (has("windows")) return "windows";
  if (has("macintosh") || has("mac os x")) return "mac";
  if (has("cros") || has("linux")) return "linux";
  return "other";
}

Json WebClientReport::to_json() const {
  return Json{{"ip", ip}, {"device", device}, {"agoMs", ago_ms}, {"hits", hits}, {"path", path}, {"local", local}};
}

void WebClientTable::record(const std::string& ip, std::string_view target, std::string_view user_agent, MonoTime now) {
  // The raw target may hold any bytes; the path is shown in the panel, so it is kept as valid UTF-8.
  const std::string path = utf8_first_chars(utf8_lossy(target.substr(0, target.find('?'))), kPathChars);
  const std::string kind = classify_device(user_agent);
  std::lock_guard lock(mu_);
  auto it = clients_.find(ip);
  if (it == clients_.end()) {
    if (clients_.size() > kMaxClientsBeforeEviction) {
      auto oldest = std::min_element(clients_.begin(), clients_.end(),
                                     [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
      // The vector entry goes first because the search needs the key that oldest still points to;
      // erasing the map entry invalidates that iterator.
      order_.erase(std::find(order_.begin(), order_.end(), oldest->first));
      clients_.erase(oldest);
    }
    it = clients_.emplace(ip, WebClient{}).first;
    order_.push_back(ip);
  }
  WebClient& c = it->second;
  ++c.hits;
  c.last = now;
  // An unrecognised User-Agent doesn't overwrite a device learned earlier from the same address.
  if (kind != "other") c.device = kind;
  c.path = path;
}

std::vector<WebClientReport> WebClientTable::reports(const std::vector<std::string>& own_ips, MonoTime now) const {
  std::vector<WebClientReport> out;
  std::lock_guard lock(mu_);
  for (const auto& ip : order_) {
    const WebClient& c = clients_.at(ip);
    // A request stamped later than the caller's now counts as zero age instead of giving a
    // negative one, which would turn huge as uint64_t.
    const auto ago = now >= c.last ? now - c.last : MonoTime::duration::zero();
    if (ago >= kSilentAfter) continue;
    WebClientReport r;
    r.ip = ip;
    r.device = c.device;
    r.ago_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ago).count());
    r.hits = c.hits;
    r.path = c.path;
    r.local = is_loopback_ip_text(ip) || std::find(own_ips.begin(), own_ips.end(), ip) != own_ips.end();
    out.push_back(std::move(r));
  }
  // Sorting comes before the cut, so the entries dropped are the ones silent longest.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ago_ms < b.ago_ms; });
  if (out.size() > kMaxReports) out.resize(kMaxReports);
  return out;
}

size_t WebClientTable::size() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

std::unordered_map<std::string, WebClient> WebClientTable::snapshot() const {
  std::lock_guard lock(mu_);
  return clients_;
}

WebClientTable& web_clients() {
  static WebClientTable table;
  return table;
}

}  // namespace ksrn
