/*
 * Decides whether GTK should be sent to X11 and applies that to the process environment. The
 * decision reads variables only through the function it is given, so it can run on made-up values;
 * prefer_x11_display supplies the real environment.
 */
#include "shell/display_backend.h"

#include <cstdio>
#include <cstdlib>

namespace ksrn {

namespace {

constexpr const char* kNoOnTop =
    "kestrune: the desktop runs on Wayland without X11 (XWayland), where the mini window cannot keep itself on "
    "top or on all workspaces";

// A variable that is set but empty counts as unset.
bool set(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace

DisplayBackendChoice choose_display_backend(const std::function<std::optional<std::string>(const char*)>& env) {
  DisplayBackendChoice choice;
  const auto backend = env("GDK_BACKEND");
  if (set(backend)) {
    // The user's own choice stands; only a Wayland-only one is worth a word.
    if (backend->rfind("wayland", 0) == 0 && backend->find("x11") == std::string::npos) choice.warning = kNoOnTop;
    return choice;
  }
  const auto session = env("XDG_SESSION_TYPE");
  const bool wayland = set(env("WAYLAND_DISPLAY")) || (session && *session == "wayland");
  if (!wayland) return choice;
  // With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 this picks x11 without a warning; without
  // DISPLAY it only warns.
  if (set(env("DISPLAY")))
    choice.gdk_backend = "x11";
  else
    choice.warning = kNoOnTop;
  return choice;
}

void prefer_x11_display() {
  const DisplayBackendChoice choice = choose_display_backend([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  // Overwriting matters when GDK_BACKEND exists but is empty, which the choice treats as unset.
  if (choice.gdk_backend) ::setenv("GDK_BACKEND", choice.gdk_backend->c_str(), 1);
  if (choice.warning) std::fprintf(stderr, "%s\n", choice.warning->c_str());
}

}  // namespace ksrn
