/*
 * Gathers the panel's diagnosis and tests whether the web server's port accepts connections. The
 * diagnosis lists the network interfaces first, because their addresses decide which recorded
 * clients count as local, and then joins server, client, firewall and key data in one JSON object.
 * The self-test tries real TCP connections through tcp_connects(), which sends no data.
 */
#include "remote/web_diag.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net_ifaces.h"
#include "remote/firewall.h"
#include "remote/web_clients.h"
#include "remote/web_key.h"
#include "remote/web_server.h"

namespace ksrn {

namespace {
constexpr auto kConnectTimeout = std::chrono::milliseconds(1500);
}

bool tcp_connects(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return false;
  // Only the first resolved address is tried. The socket is non-blocking so that connect() returns
  // at once and the wait can be bounded by poll().
  const int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, res->ai_protocol);
  bool ok = false;
  if (fd >= 0) {
    int rc = ::connect(fd, res->ai_addr, res->ai_addrlen);
    if (rc == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        // A refused connection also makes the socket ready, so readiness alone proves nothing;
        // SO_ERROR holds the outcome, and 0 means connected.
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return ok;
}

Json web_diag_task() {
  const WebServerStatus status = web_server_status();
  const auto ifaces = list_network_interfaces();
  std::vector<std::string> own;
  Json iface_json = Json::array();
  for (const auto& i : ifaces) {
    own.push_back(i.ip);
    iface_json.push_back(i.to_json());
  }
  Json clients = Json::array();
  for (const auto& c : web_clients().reports(own, system_clock().now())) clients.push_back(c.to_json());
  return Json{{"running", status.running},
              {"port", status.port},
              {"ifaces", std::move(iface_json)},
              {"clients", std::move(clients)},
              {"firewall", firewall_status(false).to_json()},
              {"key", web_access_key()}};
}

SelftestResult web_selftest_task(uint16_t port) {
  const std::string lan = lan_ipv4();
  for (const std::string& host : {lan, std::string("127.0.0.1")})
    if (tcp_connects(host, port, kConnectTimeout)) return {"http://" + lan + ":" + std::to_string(port), ""};
  return {std::nullopt, "no TCP connection to port " + std::to_string(port) + " (server not listening?)"};
}

}  // namespace ksrn
