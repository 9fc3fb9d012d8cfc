#include "shell/desktop_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ksrn {

std::string desktop_module_beside_program() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(kDesktopModuleFile) : program.parent_path() / kDesktopModuleFile).string();
}

int run_desktop_module(const std::string& module_path, int argc, char** argv, Dispatcher& dispatcher,
                       TaskPool& pool, HostEvents events, std::string page_script) {
  // Its references to the program's own functions resolve against the program (exported for this).
  void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    // The system's text names the file and what is wrong with it.
    std::fprintf(stderr, "kestrune: cannot load the desktop host: %s; the browser host starts with --serve\n",
                 why ? why : module_path.c_str());
    return 1;
  }
  auto* entry = reinterpret_cast<DesktopEntry*>(::dlsym(module, kDesktopEntryName));
  if (!entry) {
    std::fprintf(stderr, "kestrune: cannot load the desktop host: %s has no %s; the browser host starts with --serve\n",
                 module_path.c_str(), kDesktopEntryName);
    return 1;
  }
  return entry(argc, argv, dispatcher, pool, events, page_script);
}

}  // namespace ksrn
