// Which display system the desktop host asks for, by the session's environment.
#include "shell/display_backend.h"

#include <gtest/gtest.h>

#include <map>

namespace ksrn {
namespace {

TEST(DisplayBackend, X11WheneverTheSessionOffersIt) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> backend;
    bool warns;
  };
  const std::vector<Case> cases = {
      {{{"DISPLAY", ":0"}}, std::nullopt, false},  // an X11 session: nothing to change
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "x11", false},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "x11", false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, true},  // no XWayland
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, std::nullopt, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}}, std::nullopt, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland,x11"}}, std::nullopt, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, std::nullopt, false},  // the user's choice
      {{}, std::nullopt, false},  // no display at all: the host says so itself
  };
  for (const auto& c : cases) {
    const auto choice = choose_display_backend([&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    std::string env;
    for (const auto& [k, v] : c.env) env += k + "=" + v + " ";
    EXPECT_EQ(choice.gdk_backend, c.backend) << env;
    EXPECT_EQ(choice.warning.has_value(), c.warns) << env;
  }
}

}  // namespace
}  // namespace ksrn
