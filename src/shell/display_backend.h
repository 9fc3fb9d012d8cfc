#pragma once
// Which display system the desktop host asks GTK for. The mini window keeps itself above other windows and
// on every workspace, which GTK can do on X11 but not under Wayland; a Wayland session that also offers X11
// (XWayland, DISPLAY set) is therefore used through X11.
#include <functional>
#include <optional>
#include <string>

namespace ksrn {

struct DisplayBackendChoice {
  std::optional<std::string> gdk_backend;  // the value to put into GDK_BACKEND; nullopt leaves it alone
  std::optional<std::string> warning;      // one line for standard error when the mini window cannot stay on top
};

// `env` answers an environment variable's value, nullopt when unset.
DisplayBackendChoice choose_display_backend(const std::function<std::optional<std::string>(const char*)>& env);

// Applies the choice to this process's environment (before GTK starts) and writes its warning.
void prefer_x11_display();

}  // namespace ksrn
