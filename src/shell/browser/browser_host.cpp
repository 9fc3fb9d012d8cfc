#include "shell/browser/browser_host.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>

#include "platform/http_pool.h"
#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/browser/folder_listing.h"
#include "shell/exit_signals.h"
#include "shell/shell_script.h"
#include "util/thread_name.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

// Each open event stream holds one worker for as long as its page is open, and browsers keep a few
// connections alive per page: plenty of workers, all named.
constexpr size_t kHttpWorkers = 32;
// How often an idle event stream is probed, so a closed page is noticed (the mini window's close).
constexpr auto kStreamProbe = std::chrono::milliseconds(500);

std::map<std::string, std::string> lower_headers(const httplib::Headers& headers) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : headers) {
    std::string key = k;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    out[key] = v;
  }
  return out;
}

// Answers go out uncompressed: the library compresses "application/json" (matched exactly) with Brotli at its
// slowest setting whenever the browser accepts it, which took seconds for a one-megabyte show on loopback.
void send(httplib::Response& res, const BridgeReply& reply) {
  res.status = reply.status;
  res.set_header("Cache-Control", "no-store");
  const std::string type = reply.content_type == "application/json" ? "application/json; charset=utf-8" : reply.content_type;
  res.set_content(reply.body, type.c_str());
}

std::string page_label(const httplib::Request& req) {
  const std::string label = req.get_header_value("X-Ksrn-Label");
  return label.empty() ? "main" : label;
}

}  // namespace

struct BrowserHost::EventStream {
  std::string label;
  std::deque<std::string> queue;  // ready "data: ...\n\n" frames
};

BrowserHost::BrowserHost(Dispatcher& dispatcher, HostEvents events)
    : dispatcher_(dispatcher),
      events_(std::move(events)),
      guard_{0, serve_token()},
      dialogs_(std::getenv("KSRN_TEST_DIALOGS") ? std::getenv("KSRN_TEST_DIALOGS") : ""),
      server_(std::make_unique<HttpServer>()) {
  // The page keeps a few connections open and sends every invoke, poll and file over them.
  // Bodies up to the largest command text cross loopback well within the deadline.
  set_up_http_server(*server_, {.thread_name = "http-serve",
                                .workers = kHttpWorkers,
                                .keep_alive_max_count = 1000,
                                .request_deadline = std::chrono::seconds(30)});
  server_->set_payload_max_length(kMaxRequestBody);
  install_routes();
}

BrowserHost::~BrowserHost() = default;

std::optional<std::string> BrowserHost::bind(uint16_t port) {
  const int bound = bind_http_server(*server_, "127.0.0.1", port);
  if (bound <= 0) return port == 0 ? "cannot bind 127.0.0.1" : "cannot bind 127.0.0.1:" + std::to_string(port);
  guard_.port = uint16_t(bound);
  return std::nullopt;
}

std::string BrowserHost::address() const {
  return "http://127.0.0.1:" + std::to_string(guard_.port) + "/#k=" + guard_.token;
}

void BrowserHost::install_routes() {
  auto& s = *server_;
  // Every request: this host's own name, and no other page's origin.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // get_header_value answers a copy: keep it alive while the view is read.
    const std::string origin_text = req.get_header_value("Origin");
    std::optional<std::string_view> origin;
    if (req.has_header("Origin")) origin = origin_text;
    // The routes that take a body want the token, checked here before the body is read: a body without
    // it costs nothing but its bytes on the wire.
    const bool needs_token = req.path.starts_with(kInvokePrefix) || req.path.starts_with(kWindowPrefix) ||
                             req.path.starts_with(kDialogPrefix);
    if (guard_.host_allowed(req.get_header_value("Host")) && guard_.origin_allowed(origin) &&
        (!needs_token || guard_.token_matches(req.get_header_value("X-Ksrn-Token"))))
      return httplib::Server::HandlerResponse::Unhandled;
    send(res, text_reply(403, "forbidden"));
    return httplib::Server::HandlerResponse::Handled;
  });

  s.Post(R"(/__ksrn/invoke/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    PageRequest page{req.path, req.body, lower_headers(req.headers), page_label(req)};
    auto made = make_call(name, std::move(page), AppHandle(this));
    if (!made.call) return send(res, made.reply);
    auto answered = std::make_shared<std::promise<BridgeReply>>();
    auto future = answered->get_future();
    loop_.post([this, name, call = std::move(*made.call), answered]() mutable {
      const bool handled = dispatcher_.dispatch(std::move(call), [answered](Answer a) {
        answered->set_value(encode_answer(a));
      });
      if (!handled) answered->set_value(text_reply(404, Dispatcher::not_found_text(name)));
    });
    send(res, future.get());
  });

  s.Post(R"(/__ksrn/window/([^/]*))", [](const httplib::Request& req, httplib::Response& res) {
    // No window to change here: the operation is accepted and noted.
    std::fprintf(stderr, "[shell] window %s %s (%zu bytes)\n", page_label(req).c_str(),
                 utf8_lossy(std::string(req.matches[1])).c_str(), req.body.size());
    send(res, json_reply(nullptr));
  });

  // The page's own file dialogs browse this machine's folders here (behind the token, like every dialog).
  s.Post("/__ksrn/dialog/folder", [](const httplib::Request& req, httplib::Response& res) {
    const Json args = request_args(req.body);
    const auto path = args.find("path");
    std::vector<std::string> extensions;
    if (const auto it = args.find("extensions"); it != args.end() && it->is_array())
      for (const auto& e : *it)
        if (e.is_string()) extensions.push_back(e.get<std::string>());
    const FolderListing listing =
        list_folder(path != args.end() && path->is_string() ? path->get<std::string>() : std::string(), extensions);
    send(res, listing.error.empty() ? json_reply(folder_listing_json(listing)) : text_reply(400, listing.error));
  });

  s.Post(R"(/__ksrn/dialog/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, run_dialog_op(*this, std::string(req.matches[1]), request_args(req.body)));
  });

  // Without scripted answers (a person at this machine's browser) the page shows its own file dialogs.
  s.Get(std::string(kShellScriptPath), [this](const httplib::Request&, httplib::Response& res) {
    send(res, {200, "text/javascript", shell_script(ShellEvents::ServerSent, !dialogs_.scripted())});
  });

  s.Get("/__ksrn/events", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string given = req.has_param("k") ? req.get_param_value("k") : req.get_header_value("X-Ksrn-Token");
    if (!guard_.token_matches(given)) return send(res, text_reply(403, "forbidden"));
    std::string label = req.get_param_value("label");
    if (label.empty()) label = "main";
    auto stream = open_stream(std::move(label));
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
          std::deque<std::string> frames;
          {
            std::unique_lock lock(streams_mu_);
            streams_cv_.wait_for(lock, kStreamProbe, [&] { return !stream->queue.empty(); });
            frames.swap(stream->queue);
          }
          if (frames.empty()) return sink.write(":\n\n", 3);
          for (const auto& f : frames)
            if (!sink.write(f.data(), f.size())) return false;
          return true;
        },
        [this, stream](bool) { close_stream(stream); });
  });

  // The files go out as the table stores them, Brotli, to every browser that takes it. A plain body would be
  // compressed again by the library at its slowest setting on every request: two seconds for the main script
  // on an idle machine, and over thirty beside a busy test run. A provider of known length is sent as it is.
  s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    auto asset = std::make_shared<Asset>(load_asset(req.path, req.get_header_value("Accept-Encoding")));
    res.set_header("Content-Security-Policy", kPageSecurityPolicy);
    res.set_header("Vary", "Accept-Encoding");
    if (!asset->encoding.empty()) res.set_header("Content-Encoding", asset->encoding);
    res.set_content_provider(asset->body.size(), asset->content_type.c_str(),
                             [asset](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(asset->body.data() + offset, length);
                             });
  });
}

std::shared_ptr<BrowserHost::EventStream> BrowserHost::open_stream(std::string label) {
  auto stream = std::make_shared<EventStream>();
  stream->label = std::move(label);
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

void BrowserHost::close_stream(const std::shared_ptr<EventStream>& stream) {
  bool last = false;
  {
    std::lock_guard lock(streams_mu_);
    streams_.remove(stream);
    last = std::none_of(streams_.begin(), streams_.end(), [&](const auto& s) { return s->label == stream->label; });
  }
  if (last && stream->label != "main")
    loop_.post([this, label = stream->label] {
      if (events_.window_destroyed) events_.window_destroyed(AppHandle(this), label);
    });
}

bool BrowserHost::emit(std::string_view label, std::string_view event, const Json& payload) {
  const Json message{{"event", event}, {"payload", payload}};
  std::string frame = "data: " + message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
  // A broadcast counts as delivered once the main window's stream took it: the main window acts on
  // events, and a caller with a fallback (the remote's command queue) needs to know when it is gone.
  bool delivered = false;
  {
    std::lock_guard lock(streams_mu_);
    for (auto& s : streams_)
      if (label.empty() || s->label == label) {
        s->queue.push_back(frame);
        delivered = delivered || s->label == (label.empty() ? std::string_view("main") : label);
      }
  }
  streams_cv_.notify_all();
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
  spawn_named("http-listen", [this] { server_->listen_after_bind(); }).detach();
  loop_.run();
  BrowserHost::exit(0);
}

}  // namespace ksrn
