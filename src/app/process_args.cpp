/*
 * Reads the arguments from left to right into one result; the self-test flag is looked for first
 * and leaves all other arguments unread.
 */
#include "app/process_args.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "util/text.h"

namespace ksrn {

namespace {

bool is_project_path(const std::string& arg) {
  if (arg.empty() || arg.front() == '-') return false;
  return ends_with_ascii_ci(arg, ".ksrn") || ends_with_ascii_ci(arg, ".json");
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
      // Only an argument starting with a digit is consumed as the port: "--serve 8080" sets 8080,
      // "--serve 80x" sets the error, and "--serve show.ksrn" leaves the file to the next round.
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
  // A project may follow another file, so this is settled after the loop: "a.wav b.ksrn" keeps
  // only b.ksrn.
  if (out.open_path) out.not_project.reset();
  return out;
}

}  // namespace ksrn
