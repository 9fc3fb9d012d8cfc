#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ksrn {

// What the command line asks for. argv[0] is included: "--selftest" counts wherever it stands.
struct ProcessArgs {
  bool selftest = false;
  std::optional<std::string> open_path;  // first non-option argument ending in ".ksrn"/".json" (any case)
  std::optional<std::string> not_project;  // without open_path: the first other non-option argument (a WAV...)
  bool serve = false;                    // --serve [PORT]: the loopback browser host
  uint16_t serve_port = 0;               // 0: any free port
  std::optional<std::string> error;      // a --serve port that is not a port
};

ProcessArgs parse_process_args(const std::vector<std::string>& argv);

}  // namespace ksrn
