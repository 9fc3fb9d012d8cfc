#include "remote/web_server.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ui_strings.h"
#include "platform/http_server.h"
#include "platform/mdns.h"
#include "platform/net_ifaces.h"
#include "remote/neighbours.h"
#include "remote/remote_command_queue.h"
#include "remote/web_clients.h"
#include "remote/web_key.h"
#include "remote/web_routes.h"
#include "remote/web_state.h"
#include "remote/win_page.h"
#include "util/os_error.h"
#include "util/text.h"

namespace ksrn {

namespace {

constexpr int kBindTries = 10;
constexpr auto kBindPause = std::chrono::milliseconds(80);
constexpr auto kMdnsWait = std::chrono::seconds(3);
// Workers run requests once they are whole; none waits for a client, so a few serve every phone.
constexpr size_t kWorkers = 4;
// One phone's browser opens a handful of connections; a few phones behind one router share an address.
constexpr size_t kConnectionsPerPeer = 16;
// Requests of the remote are small GETs; nothing needs a body of more than this.
constexpr size_t kMaxPayload = 64 * 1024;

// One running server: the flag that tells it has been told to end, and the server.
struct WebServerRun {
  std::atomic<bool> stop{false};
  std::unique_ptr<HttpServer> server;
};

struct WebServerSlot {
  std::mutex mu;
  std::shared_ptr<WebServerRun> run;
  uint16_t port = 0;
};

WebServerSlot& server_slot() {
  static WebServerSlot slot;
  return slot;
}

struct MdnsSlot {
  std::mutex mu;
  std::unique_ptr<MdnsResponder> responder;
  std::unique_ptr<MdnsRegistration> registration;
};

MdnsSlot& mdns_slot() {
  static MdnsSlot slot;
  return slot;
}

void release_mdns() {
  std::unique_ptr<MdnsResponder> responder;
  std::unique_ptr<MdnsRegistration> registration;
  {
    std::lock_guard lock(mdns_slot().mu);
    registration = std::move(mdns_slot().registration);
    responder = std::move(mdns_slot().responder);
  }
  registration.reset();  // withdrawn before the responder ends
}

// Raises the flag and closes the listening socket, so the port is free when this returns.
void tell_to_stop(const std::shared_ptr<WebServerRun>& run) {
  run->stop.store(true, std::memory_order_release);
  run->server->stop();
}

WebSources live_sources(const AppHandle& app) {
  WebSources s;
  s.clock_json = remote_clock_state_json;
  s.tc_json = remote_tc_json;
  s.app_state = web_state_json;
  s.deliver = [app](const std::string& text) { deliver_remote_command(app, text); };
  s.win_page = [](const std::optional<std::string>& peer, const std::string& host) {
    WinPageInputs in;
    in.peer_ip = peer;
    in.host = host;
    in.osc_input_port = remote_osc_input_port();
    for (const auto& i : list_network_interfaces()) in.own_ips.push_back(i.ip);
    return build_win_page(in, ui_string);
  };
  s.key_ok = web_key_matches;
  s.state_version = web_state_version;
  return s;
}

HttpResponse serve(const WebSources& sources, const HttpRequest& req) {
  WebRequest wr;
  wr.target = req.target;
  if (!req.peer_ip.empty()) wr.peer_ip = req.peer_ip;
  wr.host = req.header("Host");
  wr.key_header = req.header("X-Ksrn-Key");
  wr.if_none_match = req.header("If-None-Match");
  if (wr.peer_ip && wr.target.rfind("/favicon", 0) != 0)
    web_clients().record(*wr.peer_ip, wr.target, req.header("User-Agent"), system_clock().now());
  WebReply reply = route_web_request(wr, sources);
  HttpResponse res = HttpResponse::text(reply.status, std::move(reply.body), reply.content_type);
  if (reply.attachment) res.set_header("Content-Disposition", "attachment; filename=\"" + *reply.attachment + "\"");
  res.set_header("Cache-Control", reply.cacheable ? "public, max-age=86400" : reply.etag ? "no-cache" : "no-store");
  if (reply.etag) res.set_header("ETag", *reply.etag);
  return res;
}

// Every method routes alike. Malformed requests the server refuses (bad request line, oversized target or
// head) get its own 4xx status and an empty body; nothing else of the program is involved.
std::unique_ptr<HttpServer> make_server(uint16_t port, const AppHandle& app) {
  auto sources = std::make_shared<WebSources>(live_sources(app));
  return std::make_unique<HttpServer>(HttpServerSetup{
      .thread_name = "web-remote-" + std::to_string(port),
      .workers = kWorkers,
      .connections_per_peer = kConnectionsPerPeer,
      .head_deadline = std::chrono::seconds(10),
      .body_deadline = std::chrono::seconds(10),
      .max_body = kMaxPayload,
      .compress = true,
      .handler = [sources](HttpRequest& req) { return serve(*sources, req); }});
}

std::string address_of(const std::string& ip, uint16_t port) { return "http://" + ip + ":" + std::to_string(port); }

}  // namespace

WebStartResult start_web_remote(AppHandle app, uint16_t port) {
  if (port == 0) return {std::nullopt, "port 0 is not valid"};
  const std::string lan = lan_ipv4();
  {
    std::unique_lock lock(server_slot().mu);
    auto& slot = server_slot();
    if (slot.run && slot.port == port && !slot.run->stop.load(std::memory_order_acquire))
      return {address_of(lan, port), ""};

    auto run = std::make_shared<WebServerRun>();
    run->server = make_server(port, app);
    std::string last_error;
    bool bound = false;
    for (int attempt = 0; attempt < kBindTries && !bound; ++attempt) {
      errno = 0;
      bound = run->server->bind("0.0.0.0", port) > 0;
      if (!bound) {
        last_error = errno ? os_error_text(errno) : "bind failed";
        // A server stopped a moment ago may still hold the port for a moment.
        std::this_thread::sleep_for(kBindPause);
      }
    }
    if (!bound) return {std::nullopt, "could not start web server on port " + std::to_string(port) + ": " + last_error};

    if (slot.run) tell_to_stop(slot.run);
    slot.run.reset();
    if (!run->server->start()) return {std::nullopt, "could not start web server on port " + std::to_string(port)};
    slot.run = run;
    slot.port = port;
  }

  release_mdns();
  if (auto responder = MdnsResponder::start(kMdnsWait)) {
    auto registration = responder->announce(MdnsService{"_http._tcp", "Kestrune", port, {"path=/"}});
    std::unique_ptr<MdnsResponder> old_responder;
    std::unique_ptr<MdnsRegistration> old_registration;
    {
      std::lock_guard lock(mdns_slot().mu);
      old_registration = std::exchange(mdns_slot().registration, std::move(registration));
      old_responder = std::exchange(mdns_slot().responder, std::move(responder));
    }
  }
  return {address_of(lan, port), ""};
}

void web_server_stop() {
  std::shared_ptr<WebServerRun> run;
  {
    std::lock_guard lock(server_slot().mu);
    run = std::move(server_slot().run);
    server_slot().run.reset();
  }
  if (run) tell_to_stop(run);
  release_mdns();
}

WebServerStatus web_server_status() {
  std::lock_guard lock(server_slot().mu);
  const auto& slot = server_slot();
  if (slot.run && !slot.run->stop.load(std::memory_order_acquire)) return {true, slot.port};
  return {};
}

}  // namespace ksrn
