// The desktop host library's one entry, found by name when the program opens the library.
#include "shell/desktop/desktop_host.h"
#include "shell/desktop_module.h"

// The program finds this function by its unmangled name, so the name here and kDesktopEntryName
// have to change together.
extern "C" __attribute__((visibility("default"))) int ksrn_run_desktop_host(int argc, char** argv,
                                                                            ksrn::Dispatcher& dispatcher,
                                                                            ksrn::TaskPool& pool,
                                                                            ksrn::HostEvents& events,
                                                                            std::string& page_script) {
  // The opener casts the looked-up address to DesktopEntry unchecked, so a signature that drifted
  // from it has to stop the build here.
  static_assert(std::is_same_v<decltype(ksrn_run_desktop_host), ksrn::DesktopEntry>);
  // Moving empties the caller's two objects.
  return ksrn::run_desktop_host(argc, argv, dispatcher, pool, std::move(events), std::move(page_script));
}
