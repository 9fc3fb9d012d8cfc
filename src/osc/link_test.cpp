#include "osc/link_test.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "osc/link_probe.h"
#include "osc/listener.h"
#include "osc/osc_text.h"
#include "osc/socket_text.h"

namespace ksrn {
namespace {

// Resolume answers the tempo query at once; 1.6 s covers a busy machine on a loaded network.
constexpr auto kEchoWait = milliseconds(1600);
constexpr auto kEchoPoll = milliseconds(40);
// Discovery tries many pairs, so each gets a short window.
constexpr auto kDiscoveryWait = milliseconds(300);
constexpr auto kDiscoveryPoll = milliseconds(15);

bool is_local_address(const std::string& ip, const std::vector<std::string>& locals) {
  if (ip == "0.0.0.0" || ip == "::" || ip == "::1" || ip.starts_with("127.")) return true;
  return std::find(locals.begin(), locals.end(), ip) != locals.end();
}

std::vector<std::string> local_ips(const RouteInfo& route) {
  std::vector<std::string> out;
  for (const auto& iface : route.local) out.push_back(iface.ip);
  return out;
}

struct Candidates {
  std::vector<std::string> ips;
  bool local = false;
};

// The target's addresses; for a target on this machine a reply may come from loopback or any of our
// interfaces, so those count too.
Candidates candidates_of(const std::vector<std::string>& targets, const std::vector<std::string>& locals) {
  Candidates c{targets, false};
  c.local = std::any_of(targets.begin(), targets.end(), [&](const std::string& ip) { return is_local_address(ip, locals); });
  if (c.local) {
    c.ips.push_back("127.0.0.1");
    c.ips.insert(c.ips.end(), locals.begin(), locals.end());
  }
  return c;
}

Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

std::vector<std::string> host_addresses(const std::string& host, uint16_t port) {
  if (parse_ipv4_dotted(host)) return {host};  // strict dotted form is already the standard text
  sockaddr_in6 sa6{};
  if (inet_pton(AF_INET6, host.c_str(), &sa6.sin6_addr) == 1) {
    sa6.sin6_family = AF_INET6;
    return {ip_text(reinterpret_cast<const sockaddr*>(&sa6))};
  }
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return out;
  for (addrinfo* it = res; it; it = it->ai_next) out.push_back(ip_text(it->ai_addr));
  freeaddrinfo(res);
  return out;
}

LinkTestEnv link_test_env() {
  LinkTestEnv env;
  env.clock = &system_clock();
  env.send_probe = [](const std::string& host, uint16_t port) {
    return send_osc(host, port, kLinkProbeAddress, {OscArg::Str("?")});
  };
  env.input_port = osc_input_port;
  env.route = [](std::string_view host) { return route_for_host(host); };
  env.neighbor = arp_neighbor;
  env.target_errors = osc_target_errors;
  env.addresses = host_addresses;
  return env;
}

Json run_link_test(const std::string& host, uint16_t port, const LinkTestEnv& env) {
  const std::string trimmed(trim_ascii(host));
  const RouteInfo route = env.route(trimmed);
  const uint16_t listen_port = env.input_port();
  std::string state = "no_echo";
  std::optional<std::string> kind, error, echo_from;
  std::optional<NeighborInfo> neighbor;
  bool local_target = false;

  const auto answer = [&] {
    Json out = Json::object();
    out["state"] = state;
    out["kind"] = opt_text(kind);
    out["error"] = opt_text(error);
    out["echoFrom"] = opt_text(echo_from);
    out["listenPort"] = listen_port;
    out["localTarget"] = local_target;
    out["neighbor"] = write_neighbor_info(neighbor);
    out["route"] = write_route_info(route);
    return out;
  };

  if (trimmed.empty() || port == 0) {
    state = "error";
    kind = "app";
    error = "empty host / port";
    return answer();
  }
  const Candidates candidates = candidates_of(env.addresses(trimmed, port), local_ips(route));
  local_target = candidates.local;
  if (listen_port != 0 && local_target && port == listen_port) {
    state = "self";  // the target is our own OSC input: nothing to send
    return answer();
  }

  const uint64_t id = link_probes().add(candidates.ips);
  const std::string key = trimmed + ":" + std::to_string(port);
  const uint64_t baseline = env.target_errors(key).errors;
  const OscSendResult sent = env.send_probe(trimmed, port);
  if (!sent.ok()) {
    state = "error";
    kind = "app";
    error = sent.error;
  } else {
    const MonoTime start = env.clock->now();
    while (env.clock->now() - start < kEchoWait) {
      env.clock->sleep_for(kEchoPoll);
      if (auto from = link_probes().echo_from(id)) {
        state = "echo";
        echo_from = from;
        break;
      }
      const OscTargetErrors errors = env.target_errors(key);
      if (errors.errors > baseline && errors.failed_last) {
        state = "error";
        kind = errors.kind;
        error = errors.last_error;
        break;
      }
    }
  }
  link_probes().remove(id);
  if (state == "no_echo" && !local_target && route.same_subnet == true && parse_ipv4_dotted(trimmed))
    neighbor = env.neighbor(trimmed);
  return answer();
}

namespace {

// One discovery probe of (host, port): the sender of an answer within the wait, or nothing (also when the
// probe could not be sent).
std::optional<std::string> probe_once(const std::string& host, uint16_t port, const Candidates& candidates,
                                      const LinkTestEnv& env) {
  const uint64_t id = link_probes().add(candidates.ips);
  if (!env.send_probe(host, port).ok()) {
    link_probes().remove(id);
    return std::nullopt;
  }
  std::optional<std::string> echo_from;
  const MonoTime start = env.clock->now();
  while (!echo_from && env.clock->now() - start < kDiscoveryWait) {
    env.clock->sleep_for(kDiscoveryPoll);
    echo_from = link_probes().echo_from(id);
  }
  link_probes().remove(id);
  return echo_from;
}

Json discover_hit(const std::string& host, uint16_t port, const std::string& echo_from) {
  Json hit = Json::object();
  hit["host"] = host;
  hit["port"] = port;
  hit["echoFrom"] = echo_from;
  return hit;
}

}  // namespace

Json run_discovery(const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports, const LinkTestEnv& env) {
  const uint16_t listen_port = env.input_port();
  if (listen_port == 0) return nullptr;  // no listener would hear the answer
  const std::vector<std::string> locals = local_ips(env.route("127.0.0.1"));
  for (const std::string& host : hosts) {
    const std::vector<std::string> targets = env.addresses(host, 9);
    if (targets.empty()) continue;
    const Candidates candidates = candidates_of(targets, locals);
    std::optional<uint16_t> before;  // the port probed last on this host
    for (uint16_t port : ports) {
      if (port == 0 || (candidates.local && port == listen_port)) continue;
      const bool answered = probe_once(host, port, candidates, env).has_value();
      const std::optional<uint16_t> previous = std::exchange(before, port);
      if (!answered) continue;
      // An answer names its sender, not the port it answers: one that came late for the port probed before
      // lands in this port's wait. The port that answers a second probe is the one; when this one does not,
      // a late answer is the likelier story than an answer that went missing.
      if (auto again = probe_once(host, port, candidates, env)) return discover_hit(host, port, *again);
      if (previous)
        if (auto again = probe_once(host, *previous, candidates, env)) return discover_hit(host, *previous, *again);
    }
  }
  return nullptr;
}

}  // namespace ksrn
