#include "shell/browser/browser_host.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/browser/event_queue.h"
#include "shell/browser/folder_listing.h"
#include "shell/exit_signals.h"
#include "shell/shell_script.h"
#include "util/thread_name.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

// Workers run the page's requests once they are whole; an invoke holds one until the dispatcher answers.
constexpr size_t kHttpWorkers = 16;
// Every client is this machine: the page, its mini window, the tests. The cap only bounds sockets.
constexpr size_t kConnectionsPerPeer = 512;
// How often an idle event stream is probed, so a closed page is noticed (the mini window's close).
constexpr auto kStreamProbe = std::chrono::milliseconds(500);
// What one page's stream may have waiting: far beyond any burst of a live page.
constexpr size_t kStreamQueueBytes = 16u << 20;

std::map<std::string, std::string> lower_headers(const HttpHeaders& headers) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : headers) {
    std::string key = k;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    out[key] = v;
  }
  return out;
}

HttpResponse send(const BridgeReply& reply) {
  const std::string type = reply.content_type == "application/json" ? "application/json; charset=utf-8" : reply.content_type;
  HttpResponse res = HttpResponse::text(reply.status, reply.body, type);
  res.set_header("Cache-Control", "no-store");
  return res;
}

std::string page_label(const HttpRequest& req) {
  const std::string label = req.header("X-Ksrn-Label");
  return label.empty() ? "main" : label;
}

// The name after a route's prefix, when the path has no further segment.
std::optional<std::string> route_name(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view name = path.substr(prefix.size());
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

}  // namespace

struct BrowserHost::EventStream final : HttpStream {
  EventStream(BrowserHost& h, std::string l) : HttpStream(":\n\n", kStreamProbe), host(h), label(std::move(l)) {}

  std::optional<std::string> take() override {
    std::lock_guard lock(host.streams_mu_);
    if (queue.closed()) return std::nullopt;
    return queue.drain();
  }
  void closed() override { host.close_stream(this); }

  BrowserHost& host;
  const std::string label;
  EventQueue queue{kStreamQueueBytes};  // guarded by the host's streams_mu_
};

BrowserHost::BrowserHost(Dispatcher& dispatcher, HostEvents events)
    : dispatcher_(dispatcher),
      events_(std::move(events)),
      guard_{0, serve_token()},
      dialogs_(std::getenv("KSRN_TEST_DIALOGS") ? std::getenv("KSRN_TEST_DIALOGS") : "") {
  // The page keeps a few connections open and sends every invoke, poll and file over them. Bodies up to the
  // largest command text cross loopback well within the body's deadline.
  server_ = std::make_unique<HttpServer>(HttpServerSetup{
      .thread_name = "http-serve",
      .workers = kHttpWorkers,
      .connections_per_peer = kConnectionsPerPeer,
      .head_deadline = std::chrono::seconds(10),
      .body_deadline = std::chrono::seconds(30),
      .max_body = kMaxRequestBody,
      // Every request: this host's own name, and no other page's origin. The routes that take a body want
      // the token, checked here before the body is read: a body without it costs nothing but its bytes on
      // the wire.
      .on_head = [this](HttpRequest& req) -> std::optional<HttpResponse> {
        const std::string path = req.path();
        std::optional<std::string_view> origin;
        const std::string origin_text = req.header("Origin");
        if (req.has_header("Origin")) origin = origin_text;
        const bool needs_token =
            path.starts_with(kInvokePrefix) || path.starts_with(kWindowPrefix) || path.starts_with(kDialogPrefix);
        if (guard_.host_allowed(req.header("Host")) && guard_.origin_allowed(origin) &&
            (!needs_token || guard_.token_matches(req.header("X-Ksrn-Token"))))
          return std::nullopt;
        return send(text_reply(403, "forbidden"));
      },
      .handler = [this](HttpRequest& req) { return route(req); }});
}

BrowserHost::~BrowserHost() = default;

std::optional<std::string> BrowserHost::bind(uint16_t port) {
  const int bound = server_->bind("127.0.0.1", port);
  if (bound <= 0) return port == 0 ? "cannot bind 127.0.0.1" : "cannot bind 127.0.0.1:" + std::to_string(port);
  guard_.port = uint16_t(bound);
  return std::nullopt;
}

std::string BrowserHost::address() const {
  return "http://127.0.0.1:" + std::to_string(guard_.port) + "/#k=" + guard_.token;
}

HttpResponse BrowserHost::route(HttpRequest& req) {
  const std::string path = req.path();
  if (req.method == "POST") {
    if (const auto name = route_name(path, kInvokePrefix)) {
      PageRequest page{path, std::move(req.body), lower_headers(req.headers), page_label(req)};
      auto made = make_call(*name, std::move(page), AppHandle(this));
      if (!made.call) return send(made.reply);
      auto answered = std::make_shared<std::promise<BridgeReply>>();
      auto future = answered->get_future();
      loop_.post([this, name = *name, call = std::move(*made.call), answered]() mutable {
        const bool handled = dispatcher_.dispatch(std::move(call), [answered](Answer a) {
          answered->set_value(encode_answer(a));
        });
        if (!handled) answered->set_value(text_reply(404, Dispatcher::not_found_text(name)));
      });
      return send(future.get());
    }
    if (const auto op = route_name(path, kWindowPrefix)) {
      // No window to change here: the operation is accepted and noted.
      std::fprintf(stderr, "[shell] window %s %s (%zu bytes)\n", page_label(req).c_str(), utf8_lossy(*op).c_str(),
                   req.body.size());
      return send(json_reply(nullptr));
    }
    // The page's own file dialogs browse this machine's folders here (behind the token, like every dialog).
    if (path == "/__ksrn/dialog/folder") {
      const Json args = request_args(req.body);
      const auto at = args.find("path");
      std::vector<std::string> extensions;
      if (const auto it = args.find("extensions"); it != args.end() && it->is_array())
        for (const auto& e : *it)
          if (e.is_string()) extensions.push_back(e.get<std::string>());
      const FolderListing listing =
          list_folder(at != args.end() && at->is_string() ? at->get<std::string>() : std::string(), extensions);
      return send(listing.error.empty() ? json_reply(folder_listing_json(listing)) : text_reply(400, listing.error));
    }
    if (const auto op = route_name(path, kDialogPrefix)) return send(run_dialog_op(*this, *op, request_args(req.body)));
    return HttpResponse{.status = 404};
  }
  if (req.method != "GET" && req.method != "HEAD") return HttpResponse{.status = 404};

  // Without scripted answers (a person at this machine's browser) the page shows its own file dialogs.
  if (path == kShellScriptPath)
    return send({200, "text/javascript", shell_script(ShellEvents::ServerSent, !dialogs_.scripted())});

  if (path == "/__ksrn/events") {
    const std::string given = req.query("k").value_or(req.header("X-Ksrn-Token"));
    if (!guard_.token_matches(given)) return send(text_reply(403, "forbidden"));
    HttpResponse res;
    res.set_header("Content-Type", "text/event-stream");
    res.set_header("Cache-Control", "no-store");
    res.stream = open_stream(req.query("label").value_or("main"));
    return res;
  }

  // The files go out as the table stores them, Brotli, to every browser that takes it.
  auto asset = std::make_shared<Asset>(load_asset(path, req.header("Accept-Encoding")));
  HttpResponse res;
  res.set_header("Content-Type", asset->content_type);
  res.set_header("Content-Security-Policy", kPageSecurityPolicy);
  res.set_header("Vary", "Accept-Encoding");
  if (!asset->encoding.empty()) res.set_header("Content-Encoding", asset->encoding);
  res.shared_body = asset->body;
  res.owner = std::move(asset);
  return res;
}

std::shared_ptr<BrowserHost::EventStream> BrowserHost::open_stream(std::string label) {
  if (label.empty()) label = "main";
  auto stream = std::make_shared<EventStream>(*this, std::move(label));
  bool first = false;
  {
    std::lock_guard lock(streams_mu_);
    first = std::none_of(streams_.begin(), streams_.end(), [&](const auto& s) { return s->label == stream->label; });
    streams_.push_back(stream);
  }
  // The first page of a label is that window appearing; "main" is there from the start.
  if (first && stream->label != "main")
    loop_.post([this, label = stream->label] {
      if (events_.window_created) events_.window_created(AppHandle(this), label);
    });
  return stream;
}

void BrowserHost::close_stream(const EventStream* stream) {
  bool last = false;
  {
    std::lock_guard lock(streams_mu_);
    streams_.remove_if([&](const auto& s) { return s.get() == stream; });
    last = std::none_of(streams_.begin(), streams_.end(), [&](const auto& s) { return s->label == stream->label; });
  }
  if (last && stream->label != "main")
    loop_.post([this, label = stream->label] {
      if (events_.window_destroyed) events_.window_destroyed(AppHandle(this), label);
    });
}

bool BrowserHost::emit(std::string_view label, std::string_view event, const Json& payload) {
  const Json message{{"event", event}, {"payload", payload}};
  const std::string frame = "data: " + message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
  // A broadcast counts as delivered once the main window's stream took it: the main window acts on
  // events, and a caller with a fallback (the remote's command queue) needs to know when it is gone.
  bool delivered = false;
  std::vector<std::shared_ptr<EventStream>> woken;
  {
    std::lock_guard lock(streams_mu_);
    for (auto& s : streams_)
      if (label.empty() || s->label == label) {
        // A stream whose queue passed its bound is woken too, to end.
        if (s->queue.push(event, frame))
          delivered = delivered || s->label == (label.empty() ? std::string_view("main") : label);
        woken.push_back(s);
      }
  }
  // Outside the lock: a stream's connection takes its queue under it.
  for (const auto& s : woken) s->wake();
  return delivered;
}

int BrowserHost::message_dialog(const MessageDialog& dialog) {
  const int answer = dialogs_.message(dialog);
  std::fprintf(stderr, "[shell] message dialog \"%s\": answered %d\n", dialog.title.c_str(), answer);
  return answer;
}

std::string BrowserHost::open_dialog(const FileDialog& dialog) {
  std::string answer = dialogs_.file();
  std::fprintf(stderr, "[shell] open dialog \"%s\": answered \"%s\"\n", dialog.title.c_str(), answer.c_str());
  return answer;
}

std::string BrowserHost::save_dialog(const FileDialog& dialog) {
  std::string answer = dialogs_.file();
  std::fprintf(stderr, "[shell] save dialog \"%s\": answered \"%s\"\n", dialog.title.c_str(), answer.c_str());
  return answer;
}

bool BrowserHost::window_exists(std::string_view label) {
  if (label == "main") return true;
  std::lock_guard lock(streams_mu_);
  return std::any_of(streams_.begin(), streams_.end(), [&](const auto& s) { return s->label == label; });
}

std::optional<std::string> BrowserHost::open_window(const WindowSpec& spec) {
  // The main page opens it as a window of its browser; its event stream connecting is the window's creation.
  std::fprintf(stderr, "[shell] window %s requested: open /%s in the browser\n", spec.label.c_str(), spec.page.c_str());
  emit("main", "__ksrn-open-window",
       Json{{"label", spec.label}, {"page", spec.page}, {"width", spec.width}, {"height", spec.height}});
  return std::nullopt;
}

void BrowserHost::show_window(std::string_view label) {
  std::fprintf(stderr, "[shell] window %.*s shown\n", int(label.size()), label.data());
  emit(label, "__ksrn-focus", nullptr);
}

void BrowserHost::close_window(std::string_view label) {
  // The page closes itself when it can; its event stream ending is the window's destruction.
  emit(label, "__ksrn-close", nullptr);
}

std::optional<std::string> BrowserHost::reveal_item(const std::string& path) {
  // Noted, not performed: no file manager opens from a test or a browser session.
  std::fprintf(stderr, "[shell] reveal %s\n", path.c_str());
  return std::nullopt;
}

void BrowserHost::exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void BrowserHost::run() {
  loop_.post([this] {
    if (events_.setup) events_.setup(AppHandle(this));
  });
  watch_exit_signals([this] {
    loop_.post([this] {
      if (events_.exit_requested) events_.exit_requested(AppHandle(this));
    });
  });
  if (!server_->start()) {
    std::fprintf(stderr, "[shell] cannot serve 127.0.0.1:%u\n", unsigned(guard_.port));
    BrowserHost::exit(1);
  }
  loop_.run();
  BrowserHost::exit(0);
}

}  // namespace ksrn
