#include "remote/web_server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ui_strings.h"
#include "platform/http_pool.h"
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
#include "util/thread_name.h"

namespace ksrn {

namespace {

constexpr int kBindTries = 10;
constexpr auto kBindPause = std::chrono::milliseconds(80);
constexpr auto kMdnsWait = std::chrono::seconds(3);
// How long the listening thread waits for a connection before it looks at its stop flag again.
constexpr long kReceiveTimeoutUs = 200'000;
// How long a stop waits for a server started a moment ago to reach its listen loop.
constexpr auto kListenWait = std::chrono::seconds(2);
// Enough workers that 50 clients with keep-alive connections are served at once: each open connection
// holds one worker while it waits for its next request.
constexpr size_t kWorkers = 64;
// One phone's browser opens a handful of connections; a few phones behind one router share an address.
constexpr size_t kConnectionsPerPeer = 16;
// Requests of the remote are small GETs; nothing needs a body of more than this.
constexpr size_t kMaxPayload = 64 * 1024;

// One running server: the flag that tells it to end, and the server the flag belongs to.
struct WebServerRun {
  std::atomic<bool> stop{false};
  HttpServer server;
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

// Raises the flag and closes the listening socket, so the port is free when this returns. The library's
// stop() does nothing before its listen loop has begun, so a server told to stop right after its start is
// waited for until it listens (moments); should that wait run out, the flag still ends the loop at its
// first idle tick, within one receive time-out.
void tell_to_stop(const std::shared_ptr<WebServerRun>& run) {
  run->stop.store(true, std::memory_order_release);
  const auto deadline = std::chrono::steady_clock::now() + kListenWait;
  while (!run->server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (run->server.is_running()) run->server.stop();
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
  return s;
}

void serve(const WebSources& sources, const httplib::Request& req, httplib::Response& res) {
  WebRequest wr;
  wr.target = req.target;
  if (!req.remote_addr.empty()) wr.peer_ip = req.remote_addr;
  wr.host = req.get_header_value("Host");
  wr.key_header = req.get_header_value("X-Ksrn-Key");
  if (wr.peer_ip && wr.target.rfind("/favicon", 0) != 0)
    web_clients().record(*wr.peer_ip, wr.target, req.get_header_value("User-Agent"), system_clock().now());
  WebReply reply = route_web_request(wr, sources);
  res.status = reply.status;
  if (reply.attachment) res.set_header("Content-Disposition", "attachment; filename=\"" + *reply.attachment + "\"");
  res.set_header("Cache-Control", reply.cacheable ? "public, max-age=86400" : "no-store");
  res.set_content(std::move(reply.body), reply.content_type.c_str());
}

void configure(WebServerRun& run, uint16_t port, const AppHandle& app) {
  HttpServer& server = run.server;
  const std::string name = "web-remote-" + std::to_string(port);
  // Phones poll the clock several times a second: reconnecting every few answers costs a handshake and a
  // worker hand-off each time.
  set_up_http_server(server, {.thread_name = name,
                              .workers = kWorkers,
                              .keep_alive_max_count = 1000,
                              .on_idle =
                                  [&run] {
                                    if (run.stop.load(std::memory_order_acquire)) run.server.stop();
                                  },
                              .request_deadline = std::chrono::seconds(10),
                              .connections_per_peer = kConnectionsPerPeer});
  server.set_idle_interval(0, kReceiveTimeoutUs);
  server.set_payload_max_length(kMaxPayload);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(2);
  auto sources = std::make_shared<WebSources>(live_sources(app));
  auto handler = [sources](const httplib::Request& req, httplib::Response& res) { serve(*sources, req, res); };
  // Every method routes alike; the library answers methods it does not know with 400.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // Malformed requests the library refuses (bad request line, oversized URI or headers) get its own
  // 4xx status and an empty body; nothing else of the program is involved.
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
    configure(*run, port, app);
    std::string last_error;
    bool bound = false;
    for (int attempt = 0; attempt < kBindTries && !bound; ++attempt) {
      errno = 0;
      bound = bind_http_server(run->server, "0.0.0.0", port) > 0;
      if (!bound) {
        last_error = errno ? os_error_text(errno) : "bind failed";
        // A server stopped a moment ago may still hold the port for up to one receive time-out.
        std::this_thread::sleep_for(kBindPause);
      }
    }
    if (!bound) return {std::nullopt, "could not start web server on port " + std::to_string(port) + ": " + last_error};

    if (slot.run) tell_to_stop(slot.run);
    slot.run.reset();
    try {
      spawn_named("web-remote-" + std::to_string(port), [run] {
        // Listens even when already told to stop: only the listen loop closes the socket.
        run->server.listen_after_bind();
      }).detach();
    } catch (const std::system_error& e) {
      return {std::nullopt, std::string("cannot start web server thread: ") + e.what()};
    }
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
