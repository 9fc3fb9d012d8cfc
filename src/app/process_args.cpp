#include "app/process_args.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ksrn {

namespace {

bool is_project_path(const std::string& arg) {
  if (arg.empty() || arg.front() == '-') return false;
  std::string lower(arg);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto ends_with = [&](std::string_view ext) {
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  return ends_with(".ksrn") || ends_with(".json");
}

}  // namespace

ProcessArgs parse_process_args(const std::vector<std::string>& argv) {
  ProcessArgs out;
  out.selftest = std::find(argv.begin(), argv.end(), "--selftest") != argv.end();
  if (out.selftest) return out;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--serve") {
      out.serve = true;
      if (i + 1 < argv.size() && !argv[i + 1].empty() && std::isdigit(uint8_t(argv[i + 1][0]))) {
        const std::string& p = argv[++i];
        unsigned port = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        if (ec != std::errc() || end != p.data() + p.size() || port > 65535)
          out.error = "not a port: " + p;
        else
          out.serve_port = uint16_t(port);
      }
      continue;
    }
    if (!out.open_path && is_project_path(arg)) out.open_path = arg;
    if (!out.not_project && !arg.empty() && arg.front() != '-' && !is_project_path(arg)) out.not_project = arg;
  }
  if (out.open_path) out.not_project.reset();
  return out;
}

}  // namespace ksrn
