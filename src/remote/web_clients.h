#pragma once
// The table of devices that used the web remote lately, for the diagnosis in the front end's panel.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

// "iphone", "ipad", "android", "windows", "mac", "linux" or "other", from a User-Agent text.
std::string classify_device(std::string_view user_agent);

struct WebClient {
  std::string path;      // last request's path (before "?"), at most 32 characters
  MonoTime last{};       // monotonic time of the last request
  std::string device = "other";
  uint64_t hits = 0;
};

struct WebClientReport {
  std::string ip;
  std::string device;
  uint64_t ago_ms = 0;
  uint64_t hits = 0;
  std::string path;
  bool local = false;
  Json to_json() const;  // {"ip","device","agoMs","hits","path","local"}
};

class WebClientTable {
 public:
  // At most 65 entries: a new address arriving at a table of more than 64 first removes the entry heard
  // from least recently.
  void record(const std::string& ip, std::string_view target, std::string_view user_agent, MonoTime now);

  // Clients heard within the last 30 minutes, most recent first, at most 12. `own_ips` are this
  // computer's addresses, which (with loopback) mark a client as local.
  std::vector<WebClientReport> reports(const std::vector<std::string>& own_ips, MonoTime now) const;

  size_t size() const;
  std::unordered_map<std::string, WebClient> snapshot() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, WebClient> clients_;
  std::vector<std::string> order_;  // insertion order, so reports break ties the same way every time
};

// The process-wide table (kept across stops and starts of the server).
WebClientTable& web_clients();

}  // namespace ksrn
