// The "ltc-scope" thread: keeps the preview's own input open on the selected device and channel (or reads
// the LTC reader's samples while one runs) and analyses the latest samples every 66 ms.
#include <memory>
#include <thread>

#include "timecode/audio_input.h"
#include "timecode/reader_slot.h"
#include "timecode/scope.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

// About 15 pictures per second; after a failed opening, retry slowly.
constexpr nanoseconds kAnalysePeriod = milliseconds(66);
constexpr nanoseconds kRetryPeriod = milliseconds(1500);
constexpr const char* kReaderLabel = "LTC";

struct OpenInput {
  std::string device_text;
  std::string channel_text;
  std::unique_ptr<AudioStream> stream;
  std::string device_name;
};

std::variant<OpenInput, std::string> open_scope_input(const std::string& device_text, const std::string& channel_text) {
  auto chosen = choose_input_device(audio_backend(), device_text);
  if (!chosen) return std::string("no audio input device");
  const std::string name = input_device_name(chosen->device);
  const uint64_t index = channel_index_from_label(channel_text);
  auto config = check_input_channel(chosen->device, index);
  if (auto* err = std::get_if<std::string>(&config)) return *err;
  const AudioStreamConfig cfg = std::get<AudioStreamConfig>(config);
  if (!capture_format_supported(cfg.format))
    return std::string("unsupported sample format ") + sample_format_name(cfg.format);
  const size_t channels = std::max<uint16_t>(cfg.channels, 1);
  const uint32_t rate = cfg.sample_rate;
  auto built = audio_backend().open_input(
      chosen->device, cfg,
      [channels, index, rate](const InputBuffer& b) {
        // Once a reader runs its capture feeds the preview; this input's last buffers until the thread
        // closes it must not mix into that.
        if (!LTC_READER.occupied()) on_input_samples(input_channel(b, channels, index), rate);
      },
      [](const std::string&) {});  // the preview ignores stream errors; stale samples show as not ok
  if (auto* err = std::get_if<std::string>(&built)) return "cannot open the input stream: " + *err;
  auto stream = std::move(std::get<std::unique_ptr<AudioStream>>(built));
  if (auto err = stream->start()) return name + ": " + *err;
  return OpenInput{device_text, channel_text, std::move(stream), name};
}

void ltc_scope_thread(uint64_t generation) {
  if (!SCOPE_CAPTURE.load()) return;
  std::optional<OpenInput> open;
  while (SCOPE_GENERATION.load() == generation) {
    const auto [device, channel] = scope_selection();
    nanoseconds wait = kAnalysePeriod;
    if (LTC_READER.occupied()) {
      open.reset();
      scope_analyse(kReaderLabel);
    } else if (open && open->device_text == device && open->channel_text == channel) {
      scope_analyse(open->device_name);
    } else {
      open.reset();
      scope_forget_input();
      auto opened = open_scope_input(device, channel);
      if (auto* input = std::get_if<OpenInput>(&opened)) {
        open = std::move(*input);
        scope_analyse(open->device_name);
      } else {
        ScopeState failed;
        failed.error = std::get<std::string>(opened);
        set_scope_state(std::move(failed));
        wait = kRetryPeriod;
      }
    }
    system_clock().sleep_for(wait);
    if (!SCOPE_CAPTURE.load()) break;
  }
}

}  // namespace

void scope_set(bool on, const std::string& device, const std::string& channel) {
  store_scope_selection(device, channel);
  SCOPE_CAPTURE.exchange(on);
  const uint64_t generation = SCOPE_GENERATION.fetch_add(1) + 1;
  if (on) {
    try {
      spawn_named("ltc-scope", [generation] { ltc_scope_thread(generation); }).detach();
    } catch (const std::system_error&) {
    }
  } else {
    set_scope_state({});
  }
}

}  // namespace ksrn
