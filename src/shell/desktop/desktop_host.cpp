#include "shell/desktop/desktop_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/desktop/song_output_gst.h"
#include "shell/display_backend.h"
#include "shell/shell_script.h"
#include "util/app_dirs.h"
#include "util/text.h"

namespace ksrn {

namespace {

constexpr const char* kScheme = "ksrn";

// Runs a task from the GTK main loop; idle sources of one priority run in the order they were added.
void post_to_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// The request's body; nothing when it is longer than any command takes (the page gets 413, never a cut body).
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buf[65536];
  bool too_large = false;
  for (;;) {
    const gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    if (body.size() + size_t(n) > kMaxRequestBody) {
      too_large = true;
      break;
    }
    body.append(buf, size_t(n));
  }
  g_object_unref(stream);
  if (too_large) return std::nullopt;
  return body;
}

std::map<std::string, std::string> read_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer p) {
          std::string key = name;
          for (char& c : key) c = char(g_ascii_tolower(c));
          (*static_cast<std::map<std::string, std::string>*>(p))[key] = value;
        },
        &out);
  return out;
}

void respond(WebKitURISchemeRequest* request, const BridgeReply& reply) {
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(reply.body.size()));
  webkit_uri_scheme_response_set_status(response, guint(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  // The page's fetch reads the type from the headers, which the content type above does not fill.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", kPageSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

class DesktopHost : public Shell {
 public:
  DesktopHost(Dispatcher& dispatcher, TaskPool& pool, HostEvents events, std::string page_script)
      : dispatcher_(dispatcher),
        pool_(pool),
        events_(std::move(events)),
        page_script_(std::move(page_script)),
        main_thread_(std::this_thread::get_id()) {}

  void start(GtkApplication* app) {
    app_ = app;
    events_.setup(AppHandle(this));
    WebKitWebsiteDataManager* data = nullptr;
    if (auto dir = app_data_dir()) {
      // localStorage and the rest of the page's stored state live with the application's own data.
      const std::string base = (*dir / "webview").string(), cache = (*dir / "webview-cache").string();
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(
        context_, kScheme, [](WebKitURISchemeRequest* r, gpointer self) { static_cast<DesktopHost*>(self)->serve(r); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    content_ = webkit_user_content_manager_new();
    if (!page_script_.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(page_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_, script);
      webkit_user_script_unref(script);
    }
    make_window(WindowSpec{"main", "index.html", "Kestrune", 1600, 1000, 1100, 700, false, false});
    g_unix_signal_add(SIGINT, on_signal, this);
    g_unix_signal_add(SIGTERM, on_signal, this);
  }

  void open_files(GFile** files, int count) {
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
      char* uri = g_file_get_uri(files[i]);
      urls.emplace_back(uri);
      g_free(uri);
    }
    events_.open_urls(AppHandle(this), urls);
  }

  bool emit(std::string_view label, std::string_view event, const Json& payload) override {
    const std::string call = "window.__KSRN_SHELL__&&window.__KSRN_SHELL__.__deliver(" +
                             Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," +
                             payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    bool schedule = false;
    {
      std::lock_guard lock(events_mu_);
      pending_.push_back({std::string(label), call});
      schedule = !drain_scheduled_;
      drain_scheduled_ = true;
    }
    if (schedule) post_to_main([this] { deliver_events(); });
    return true;
  }

  void run_on_main(std::function<void()> task) override { post_to_main(std::move(task)); }

  int message_dialog(const MessageDialog& d) override {
    return on_main<int>([&] {
      GtkWidget* w = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, d.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_NONE, "%s", d.title.c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w), "%s", d.message.c_str());
      gtk_window_set_title(GTK_WINDOW(w), d.title.c_str());
      for (size_t i = 0; i < d.buttons.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(w), d.buttons[i].c_str(), int(i));
      gtk_dialog_set_default_response(GTK_DIALOG(w), 0);
      const int answer = gtk_dialog_run(GTK_DIALOG(w));
      gtk_widget_destroy(w);
      return answer >= 0 ? answer : -1;
    });
  }
  std::string open_dialog(const FileDialog& d) override { return file_dialog(d, GTK_FILE_CHOOSER_ACTION_OPEN); }
  std::string save_dialog(const FileDialog& d) override { return file_dialog(d, GTK_FILE_CHOOSER_ACTION_SAVE); }

  bool window_exists(std::string_view label) override {
    std::lock_guard lock(windows_mu_);
    return windows_.count(std::string(label)) > 0;
  }
  std::optional<std::string> open_window(const WindowSpec& spec) override {
    on_main<int>([&] {
      if (!window_exists(spec.label)) make_window(spec);
      return 0;
    });
    return std::nullopt;
  }
  void show_window(std::string_view label) override {
    with_window(label, [](GtkWindow* w) {
      gtk_window_deiconify(w);
      gtk_window_present(w);
    });
  }
  void close_window(std::string_view label) override { with_window(label, [](GtkWindow* w) { gtk_window_close(w); }); }
  // Through the desktop's file manager service, which shows the file selected in its folder. Without one
  // nothing happens: a folder handed to xdg-open goes to whatever claims folders, a web browser on some desktops.
  std::optional<std::string> reveal_item(const std::string& path) override {
    run_on_main([path] {
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (!bus) return (void)std::fputs("[shell] no session bus: the file is not shown\n", stderr);
      GFile* file = g_file_new_for_path(path.c_str());
      char* uri = g_file_get_uri(file);
      g_object_unref(file);
      const char* uris[] = {uri, nullptr};
      g_dbus_connection_call(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
              g_variant_unref(reply);
            else
              std::fprintf(stderr, "[shell] no file manager to show the file: %s\n", error->message);
            g_clear_error(&error);
          },
          nullptr);
      g_free(uri);
      g_object_unref(bus);
    });
    return std::nullopt;
  }

  [[noreturn]] void exit(int status) override {
    if (std::this_thread::get_id() != main_thread_) {
      post_to_main([this, status] { exit(status); });
      for (;;) pause();
    }
    // Let the web views go and give WebKit a moment to write what the pages stored.
    std::vector<GtkWidget*> windows;
    {
      std::lock_guard lock(windows_mu_);
      for (auto& [label, w] : windows_) windows.push_back(GTK_WIDGET(w.window));
    }
    for (GtkWidget* w : windows) gtk_widget_destroy(w);
    const gint64 until = g_get_monotonic_time() + 300000;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(5000);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }

 private:
  struct Window {
    GtkWindow* window;
    WebKitWebView* view;
    bool always_on_top = false;
  };
  struct PendingEvent {
    std::string label;
    std::string script;
  };

  template <class T>
  T on_main(std::function<T()> fn) {
    if (std::this_thread::get_id() == main_thread_) return fn();
    std::promise<T> p;
    post_to_main([&] { p.set_value(fn()); });
    return p.get_future().get();
  }

  void with_window(std::string_view label, std::function<void(GtkWindow*)> fn) {
    on_main<int>([&] {
      GtkWindow* w = nullptr;
      {
        std::lock_guard lock(windows_mu_);
        if (auto it = windows_.find(std::string(label)); it != windows_.end()) w = it->second.window;
      }
      if (w) fn(w);
      return 0;
    });
  }

  // A file dialog belongs to the main window and holds only that window: it shares a window group with it alone,
  // so its modal grab leaves the mini window's input alone, and it answers through its response signal instead of
  // a nested loop, so the main loop goes on serving the pages and delivering the engine's events meanwhile.
  std::string file_dialog(const FileDialog& d, GtkFileChooserAction action) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto answered = answer->get_future();
    run_on_main([this, d, action, answer] {
      GtkWindow* parent = nullptr;
      GtkWidget* view = nullptr;
      {
        std::lock_guard lock(windows_mu_);
        if (auto it = windows_.find("main"); it != windows_.end()) parent = it->second.window, view = GTK_WIDGET(it->second.view);
      }
      // GTK shows the labels it is given as they are: the interface's, else its own in the system's language.
      auto label = [](const std::string& own, const char* gtk) { return own.empty() ? g_dgettext("gtk30", gtk) : own.c_str(); };
      GtkWidget* w = gtk_file_chooser_dialog_new(
          d.title.c_str(), parent, action, label(d.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL,
          label(d.accept_label, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
      // The folder to start in, never the empty "Recent" page GTK opens on otherwise.
      if (d.folder.empty() || !gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(w), d.folder.c_str()))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(w), g_get_home_dir());
      // The page's tooltip under the pointer would stay drawn over the dialog: put it away while the dialog is up.
      if (view) {
        gtk_widget_set_has_tooltip(view, FALSE);
        gtk_widget_trigger_tooltip_query(view);
        g_signal_connect_object(w, "destroy",
                                G_CALLBACK(+[](GtkWidget*, gpointer v) { gtk_widget_set_has_tooltip(GTK_WIDGET(v), TRUE); }),
                                view, GConnectFlags(0));
      }
      if (parent) {
        GtkWindowGroup* group = gtk_window_group_new();
        gtk_window_group_add_window(group, parent);
        gtk_window_group_add_window(group, GTK_WINDOW(w));
        g_object_unref(group);  // the windows hold it
      }
      gtk_window_set_modal(GTK_WINDOW(w), TRUE);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
      if (!d.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, d.filter_name.empty() ? nullptr : d.filter_name.c_str());
        for (const auto& ext : d.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(w), filter);
      }
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(w), TRUE);
        if (!d.default_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w), d.default_name.c_str());
        if (!d.extensions.empty())
          g_object_set_data_full(G_OBJECT(w), "ksrn-extensions", new std::vector<std::string>(d.extensions),
                                 [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
      }
      // Answered once: by a response, or with nothing when the dialog goes without one (its parent closed).
      auto* pending = new std::shared_ptr<std::promise<std::string>>(answer);
      g_object_set_data_full(G_OBJECT(w), "ksrn-answer", pending, [](gpointer p) {
        auto* a = static_cast<std::shared_ptr<std::promise<std::string>>*>(p);
        if (*a) (*a)->set_value("");
        delete a;
      });
      g_signal_connect(w, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer) {
                         auto* a = static_cast<std::shared_ptr<std::promise<std::string>>*>(
                             g_object_get_data(G_OBJECT(dialog), "ksrn-answer"));
                         if (response == GTK_RESPONSE_ACCEPT && gave_extension(GTK_FILE_CHOOSER(dialog))) {
                           gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
                           return;
                         }
                         std::string path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                           if (f) path = f;
                           g_free(f);
                         }
                         if (*a) (*a)->set_value(path);
                         a->reset();
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                       }),
                       nullptr);
      gtk_widget_show(w);
      // GTK sizes its file dialog by the font, taller than a small screen: within the work area its buttons stay
      // in reach.
      if (auto area = work_area()) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w), &width, &height);
        if (width > area->width || height > area->height) {
          width = std::min(width, area->width);
          height = std::min(height, area->height);
          gtk_window_resize(GTK_WINDOW(w), width, height);
          gtk_window_move(GTK_WINDOW(w), area->x + (area->width - width) / 2, area->y + (area->height - height) / 2);
        }
      }
    });
    // Asked from the main thread itself, the loop runs here until the answer comes.
    while (std::this_thread::get_id() == main_thread_ &&
           answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      g_main_context_iteration(nullptr, TRUE);
    return answered.get();
  }

  // GTK asks before replacing only the name as typed, while the front end gives a name without one of the
  // dialog's extensions the first of them: "Gala" would replace "Gala.ksrn" unasked. The name takes that extension
  // in the dialog itself and the answer goes through GTK's check again, so GTK asks about the file that will be
  // written, and a No leaves the dialog open on the name with its extension.
  static bool gave_extension(GtkFileChooser* chooser) {
    const auto* extensions = static_cast<const std::vector<std::string>*>(g_object_get_data(G_OBJECT(chooser), "ksrn-extensions"));
    char* file = extensions ? gtk_file_chooser_get_filename(chooser) : nullptr;
    if (!file) return false;
    const std::string name = file;
    g_free(file);
    const bool has = std::any_of(extensions->begin(), extensions->end(),
                                 [&](const std::string& ext) { return ends_with_ascii_ci(name, "." + ext); });
    if (has) return false;
    char* typed = gtk_file_chooser_get_current_name(chooser);
    gtk_file_chooser_set_current_name(chooser, (std::string(typed ? typed : "") + "." + extensions->front()).c_str());
    g_free(typed);
    return true;
  }

  // WebKit lets an element choose its output only with these features on; where it then lists no output
  // the page hands its songs to the host's players instead.
  static void enable_output_choice(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      const std::string_view id = webkit_feature_get_identifier(f);
      if (id == "PerElementSpeakerSelection" || id == "ExposeSpeakers") webkit_settings_set_feature_enabled(settings, f, TRUE);
    }
    webkit_feature_list_unref(features);
  }

  // The screen's work area (without panels and docks) of the primary monitor, where a new window opens.
  static std::optional<GdkRectangle> work_area() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m && display && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
  }

  void make_window(const WindowSpec& spec) {
    GtkWidget* window = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    // A window larger than the screen opens with its right and lower parts out of reach: on a smaller screen
    // it takes the work area, and its minimum gives way too.
    int width = spec.width, height = spec.height;
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    if (auto area = work_area()) {
      width = std::min(width, area->width);
      height = std::min(height, area->height);
      hints.min_width = std::min(hints.min_width, area->width);
      hints.min_height = std::min(hints.min_height, area->height);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (spec.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (spec.all_workspaces) gtk_window_stick(GTK_WINDOW(window));
    // The pages are the program's own: their audio may start before the first press. WebKit otherwise starts a
    // page's audio output (a media pipeline and the sound server's connection, hundreds of milliseconds on the
    // page's thread) inside the first key press, which is a show's first GO.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                              "website-policies", policies, nullptr));
    g_object_unref(policies);
    enable_output_choice(webkit_web_view_get_settings(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    auto* label = new std::string(spec.label);
    g_object_set_data_full(G_OBJECT(window), "ksrn-label", label, [](gpointer p) { delete static_cast<std::string*>(p); });
    g_object_set_data(G_OBJECT(view), "ksrn-label", label);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                       auto* host = static_cast<DesktopHost*>(self);
                       const auto& label = *static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "ksrn-label"));
                       return host->events_.close_requested(AppHandle(host), label) ? FALSE : TRUE;
                     }),
                     this);
    // The pages are the program's interface, not documents: WebKit's own menu (Back, Forward, Reload) and a
    // reload would restart the interface mid-show. The pages' own context menus come from their DOM events.
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopHost::refuse_reload), nullptr);
    // The place it was created at, against which the first configure is compared.
    g_object_set_data_full(G_OBJECT(window), "ksrn-geometry", new GdkRectangle{}, [](gpointer p) { delete static_cast<GdkRectangle*>(p); });
    g_signal_connect(window, "configure-event", G_CALLBACK(&DesktopHost::report_geometry), this);
    if (spec.label == "main")
      g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                         if (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) static_cast<DesktopHost*>(self)->keep_above_full_screen();
                         return FALSE;
                       }),
                       this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                       auto* host = static_cast<DesktopHost*>(self);
                       const std::string label = *static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "ksrn-label"));
                       {
                         std::lock_guard lock(host->windows_mu_);
                         host->windows_.erase(label);
                       }
                       host->events_.window_destroyed(AppHandle(host), label);
                     }),
                     this);
    {
      std::lock_guard lock(windows_mu_);
      windows_[spec.label] = Window{GTK_WINDOW(window), view, spec.always_on_top};
    }
    webkit_web_view_load_uri(view, ("ksrn://app/" + spec.page).c_str());
    gtk_widget_show_all(window);
    auto* created = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(window), "ksrn-geometry"));
    gtk_window_get_position(GTK_WINDOW(window), &created->x, &created->y);
    gtk_window_get_size(GTK_WINDOW(window), &created->width, &created->height);
    if (spec.always_on_top) keep_above_full_screen();
  }

  // A window manager puts a full-screen window above the always-on-top ones (the mini window): while the main
  // window is full screen they belong to it, and a window's own windows stay above it.
  void keep_above_full_screen() {
    std::lock_guard lock(windows_mu_);
    auto main = windows_.find("main");
    GdkWindow* g = main == windows_.end() ? nullptr : gtk_widget_get_window(GTK_WIDGET(main->second.window));
    GtkWindow* owner = g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) ? main->second.window : nullptr;
    for (auto& [label, w] : windows_)
      if (w.always_on_top) gtk_window_set_transient_for(w.window, owner);
  }

  static gboolean refuse_reload(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Moves and resizes reach the window's page as it asks for them (outer position, inner size, logical pixels),
  // once per change: the mini window remembers its place from them.
  static gboolean report_geometry(GtkWidget* w, GdkEventConfigure*, gpointer self) {
    auto* host = static_cast<DesktopHost*>(self);
    const auto& label = *static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "ksrn-label"));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    auto* last = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(w), "ksrn-geometry"));
    if (last->x != x || last->y != y) host->emit(label, "__ksrn-moved", Json{{"x", x}, {"y", y}});
    if (last->width != width || last->height != height)
      host->emit(label, "__ksrn-resized", Json{{"width", width}, {"height", height}});
    *last = GdkRectangle{x, y, width, height};
    return FALSE;
  }

  // Once, where the window is now: the window keeps the place it is given afterwards, whatever its size.
  static void center_once(GtkWindow* w) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (!g) return;
    GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(g), g);
    if (!m) return;
    GdkRectangle area{}, frame{};
    gdk_monitor_get_workarea(m, &area);
    gdk_window_get_frame_extents(g, &frame);
    gtk_window_move(w, area.x + (area.width - frame.width) / 2, area.y + (area.height - frame.height) / 2);
  }

  void deliver_events() {
    std::deque<PendingEvent> events;
    {
      std::lock_guard lock(events_mu_);
      events.swap(pending_);
      drain_scheduled_ = false;
    }
    std::lock_guard lock(windows_mu_);
    for (const auto& e : events)
      for (auto& [label, w] : windows_)
        if (e.label.empty() || e.label == label)
          webkit_web_view_evaluate_javascript(w.view, e.script.c_str(), gssize(e.script.size()), nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
  }

  std::string label_of(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* label = view ? static_cast<std::string*>(g_object_get_data(G_OBJECT(view), "ksrn-label")) : nullptr;
    return label ? *label : "main";
  }

  // Every request of the pages: files, the shell script, invokes, window and dialog operations.
  void serve(WebKitURISchemeRequest* request) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
      if (path == kShellScriptPath) return respond(request, {200, "text/javascript", shell_script(ShellEvents::Pushed)});
      Asset asset = load_asset(path);
      return respond(request, {200, asset.content_type, std::move(asset.body)});
    }
    auto body = read_body(request);
    if (!body) return respond(request, text_reply(413, std::string(kBodyTooLargeText)));
    PageRequest page{path, std::move(*body), read_headers(request), label_of(request)};
    g_object_ref(request);
    auto finish = [request](BridgeReply reply) {
      post_to_main([request, reply = std::move(reply)] {
        respond(request, reply);
        g_object_unref(request);
      });
    };
    const std::string_view p = path;
    if (p.rfind(kInvokePrefix, 0) == 0) {
      const std::string name(p.substr(kInvokePrefix.size()));
      auto made = make_call(name, std::move(page), AppHandle(this));
      if (!made.call) return finish(made.reply);
      if (!dispatcher_.dispatch(std::move(*made.call), [finish](Answer a) { finish(encode_answer(a)); }))
        finish(text_reply(404, Dispatcher::not_found_text(name)));
    } else if (p.rfind(kDialogPrefix, 0) == 0) {
      const std::string kind(p.substr(kDialogPrefix.size()));
      // A dialog waits on the user: it must not hold a worker that short commands need.
      pool_.post_on_own_thread(
          [this, kind, args = request_args(page.body), finish] { finish(run_dialog_op(*this, kind, args)); });
    } else if (p.rfind(kSongsPrefix, 0) == 0) {
      finish(song_op(*songs_, p.substr(kSongsPrefix.size()), request_args(page.body)));
    } else if (p.rfind(kWindowPrefix, 0) == 0) {
      finish(window_op(page.label, std::string(p.substr(kWindowPrefix.size())), request_args(page.body)));
    } else {
      finish(text_reply(404, "not found"));
    }
  }

  // Every screen in device pixels with its scale factor (GDK reports application pixels).
  static Json monitor_list(GdkDisplay* display) {
    Json list = Json::array();
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (!m) continue;
      GdkRectangle r{};
      gdk_monitor_get_geometry(m, &r);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
      list.push_back({{"x", r.x * scale}, {"y", r.y * scale}, {"width", r.width * scale}, {"height", r.height * scale}, {"scale", scale}});
    }
    return list;
  }

  BridgeReply window_op(const std::string& label, const std::string& op, const Json& args) {
    GtkWindow* w = nullptr;
    {
      std::lock_guard lock(windows_mu_);
      if (auto it = windows_.find(label); it != windows_.end()) w = it->second.window;
    }
    if (!w) return text_reply(404, "no window " + label);
    auto num = [&](const char* key) { return args.contains(key) && args[key].is_number() ? args[key].get<int>() : 0; };
    auto on = [&] { return args.contains("on") && args["on"].is_boolean() && args["on"].get<bool>(); };
    if (op == "setTitle") gtk_window_set_title(w, args.value("title", std::string()).c_str());
    else if (op == "setFullscreen") on() ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
    else if (op == "isFullscreen") {
      GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
      return json_reply(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    } else if (op == "minimize") gtk_window_iconify(w);
    else if (op == "toggleMaximize") gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    else if (op == "center") center_once(w);
    else if (op == "setAlwaysOnTop") gtk_window_set_keep_above(w, on());
    else if (op == "setSize") gtk_window_resize(w, num("width"), num("height"));
    else if (op == "setPosition") gtk_window_move(w, num("x"), num("y"));
    else if (op == "innerSize") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      return json_reply({{"width", width}, {"height", height}});
    } else if (op == "outerPosition") {
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      return json_reply({{"x", x}, {"y", y}});
    } else if (op == "scaleFactor") return json_reply(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    else if (op == "monitors") return json_reply(monitor_list(gtk_widget_get_display(GTK_WIDGET(w))));
    else if (op == "close") gtk_window_close(w);
    else return text_reply(404, "unknown window operation " + op);
    return json_reply(nullptr);
  }

  static gboolean on_signal(gpointer self) {
    auto* host = static_cast<DesktopHost*>(self);
    host->events_.exit_requested(AppHandle(host));
    return G_SOURCE_CONTINUE;
  }

  Dispatcher& dispatcher_;
  TaskPool& pool_;
  HostEvents events_;
  std::string page_script_;
  std::thread::id main_thread_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<SongOutput> songs_ = make_gst_song_output();
  std::mutex windows_mu_;
  std::map<std::string, Window> windows_;
  std::mutex events_mu_;
  std::deque<PendingEvent> pending_;
  bool drain_scheduled_ = false;
};

}  // namespace

int run_desktop_host(int argc, char** argv, Dispatcher& dispatcher, TaskPool& pool, HostEvents events,
                     std::string page_script) {
  prefer_x11_display();
  g_set_prgname("kestrune");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("kestrune: no display to open the window on (is DISPLAY set?); "
               "without one, start the browser host with --serve\n", stderr);
    return 1;
  }
  // Both halves of WM_CLASS, whatever the program file is called: the desktop entry's StartupWMClass
  // (GTK's initialisation sets the class from the program name, capitalised).
  gdk_set_program_class("kestrune");
  static DesktopHost host(dispatcher, pool, std::move(events), std::move(page_script));
  // A second launch hands its file over before it gets here (app/later_launch.h), with or without a
  // session bus, so GTK's own uniqueness stays off.
  const auto flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE);
  GtkApplication* app = gtk_application_new("com.vantorel.kestrune", flags);
  static bool started = false;
  auto ensure_started = [](GtkApplication* a) {
    if (started) return false;
    started = true;
    g_application_hold(G_APPLICATION(a));
    host.start(a);
    return true;
  };
  g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer f) {
                     (*static_cast<decltype(ensure_started)*>(f))(a);
                   }),
                   &ensure_started);
  g_signal_connect(app, "open", G_CALLBACK(+[](GtkApplication* a, GFile** files, int n, const char*, gpointer f) {
                     // The launch's own file is already waiting in the slot; later ones come from the system.
                     if (!(*static_cast<decltype(ensure_started)*>(f))(a)) host.open_files(files, n);
                   }),
                   &ensure_started);
  // Only project files reach the application: the other arguments were this program's own.
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') args.push_back(argv[i]);
  return g_application_run(G_APPLICATION(app), int(args.size()), args.data());
}

}  // namespace ksrn
