#pragma once
// Starting and stopping the one LTC reader: device choice with fallback to the default input, channel
// check, the input stream with its capture callback, and the "ltc-reader" thread that runs the loop.
#include <cstdint>
#include <string>
#include <variant>

#include "app/command.h"
#include "shell/shell.h"
#include "util/json.h"

namespace ksrn {

struct LtcConfig {
  std::string audio_output;  // accepted, not used
  std::string audio_input;   // empty: the system's default input
  std::string channel;       // "Input channel 2": its first number is the 1-based channel
  uint32_t frames = 30;      // the reader's clock rate
  bool multitrack_enable = false;
  uint16_t osc_input_port = 0;
  uint16_t osc_output_port = 0;
  std::string osc_output_ip;
};

template <>
struct ArgConverter<LtcConfig> {
  static LtcConfig convert(const Json& v);
};

struct LtcOpenInfo {
  uint64_t session = 0;
  std::string device;
  std::string requested_device;
  bool fallback_to_default = false;
  uint16_t channels = 0;
  uint16_t channel = 0;  // 1-based
  uint32_t sample_rate = 0;
};

Json ltc_open_info_json(const LtcOpenInfo& info);

// The blocking start: stops the previous reader, starts a new one and waits at most 6 s for its input.
std::variant<LtcOpenInfo, std::string> start_ltc_reader(const LtcConfig& cfg, const AppHandle& app);

// Stops the current reader (without waiting for its thread) and clears the published LTC state.
void stop_ltc_reader();

// ltc_set_comp: milliseconds, not finite as 0, held to +-5000, stored as whole microseconds.
void set_ltc_compensation(double ms);

}  // namespace ksrn
