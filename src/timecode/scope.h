#pragma once
// The input preview: what arrives on an input channel while the user picks the LTC input — a 96-point
// trace, the peak level, edges per second, and whether (and which) LTC it carries. While the LTC reader
// runs, the reader's capture feeds the preview and the preview opens nothing of its own.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

// The preview is on: every capture callback feeds on_input_samples.
inline std::atomic<bool> SCOPE_CAPTURE{false};
// Each scope_set adds 1; a preview thread ends when it sees a number other than its own.
inline std::atomic<uint64_t> SCOPE_GENERATION{0};

struct ScopeState {
  std::vector<std::pair<float, float>> wave;  // (low, high), 96 points or none
  std::string device;
  std::optional<std::string> tc;
  std::optional<std::string> error;
  float level = 0;
  float edges = 0;
  bool ok = false;
  bool looks_ltc = false;
};

// Where a buffer comes from: the preview's own input, or the LTC reader's capture while a reader runs.
enum class ScopeFeed { Own, Reader };

// One buffer of one channel; does nothing while the preview is off. A buffer from another feed than the last
// one starts the trace and the decoder afresh, as a gap does.
void on_input_samples(const std::vector<float>& samples, uint32_t rate, MonoTime now = system_clock().now(),
                      ScopeFeed feed = ScopeFeed::Own);

// One analysis pass over the buffered samples; writes the state scope_get reports.
void scope_analyse(const std::string& device_label, MonoTime now = system_clock().now());

ScopeState scope_state();
Json scope_state_json(const ScopeState& state);

// "HH:MM:SS:FF", ";" before the frames for drop frame.
std::string ltc_frame_text(uint32_t h, uint32_t m, uint32_t s, uint32_t f, bool drop);

// The selection scope_set stored (device text, channel label).
std::pair<std::string, std::string> scope_selection();
// Before each opening: the buffered samples, the decoder's bits and the last timecode are forgotten.
void scope_forget_input();
void set_scope_state(ScopeState state);
void store_scope_selection(const std::string& device, const std::string& channel);

// scope_set: stores the selection, switches capture, starts a new "ltc-scope" thread when on.
void scope_set(bool on, const std::string& device, const std::string& channel);

// Back to the values at load (tests).
void reset_scope();

}  // namespace ksrn
