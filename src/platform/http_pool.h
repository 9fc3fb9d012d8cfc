#pragma once
// cpp-httplib's worker pool, with threads started through spawn_named so they carry the server's name.
// Use as: server.new_task_queue = [] { return new_named_http_pool("web-remote-8080", 32); };
#include <httplib.h>

#include <functional>
#include <string>

namespace ksrn {

// `on_idle` runs on the listening thread each time its wait for a connection times out (the server's idle
// interval); a server uses it to notice a stop request made before it started listening.
httplib::TaskQueue* new_named_http_pool(std::string thread_name, size_t threads, std::function<void()> on_idle = {});

// Server sockets with SO_REUSEADDR only (the library's default adds SO_REUSEPORT, which lets a second
// program bind the same port silently): a busy port is then reported by the bind.
void use_exclusive_port(httplib::Server& server);

// bind_to_port on an exclusive port (as above), then a deep listen backlog on the bound socket. The library
// listens with a backlog of 5: a burst of clients connecting together (phones opening the remote, or all
// reconnecting after a network change) overflows it, and every dropped handshake waits a second to retry.
bool bind_with_deep_backlog(httplib::Server& server, const std::string& host, int port);

}  // namespace ksrn
