/*
 * Takes one snapshot of the backend's devices, splits it into outputs and inputs, and turns the
 * two lists into JSON. Both directions go through the same filter and sort, so a device with
 * ranges both ways appears in each list with its own channel count. The default is recognised by
 * name alone.
 */
#include "timecode/device_list.h"

#include <algorithm>
#include <optional>

namespace ksrn {

namespace {

std::vector<AudioDeviceInfo> list_direction(const std::vector<AudioDevice>& devices, bool input,
                                            const std::optional<std::string>& default_name) {
  std::vector<AudioDeviceInfo> out;
  for (const auto& d : devices) {
    const auto& ranges = input ? d.input_ranges : d.output_ranges;
    // No ranges in this direction means the device can't serve it; a nameless device could not be
    // listed or matched.
    if (ranges.empty() || !d.name) continue;
    uint16_t channels = 0;
    // Ranges of 1, 2 and 8 channels give 8; the default format counts only if this stays 0.
    for (const auto& r : ranges) channels = std::max(channels, r.channels);
    const auto& def = input ? d.default_input : d.default_output;
    if (channels == 0 && def) channels = def->channels;
    if (channels == 0) channels = 2;  // a device that says nothing is taken as stereo
    out.push_back({*d.name, channels, default_name && *default_name == *d.name});
  }
  // Stable, so devices of equal rank keep the backend's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const AudioDeviceInfo& a, const AudioDeviceInfo& b) { return a.is_default && !b.is_default; });
  return out;
}

Json list_json(const std::vector<AudioDeviceInfo>& list) {
  Json out = Json::array();
  for (const auto& d : list) {
    Json e = Json::object();
    e["name"] = d.name;
    e["channels"] = d.channels;
    e["is_default"] = d.is_default;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

AudioDeviceLists list_audio_devices(AudioBackend& backend) {
  const auto default_out = backend.default_output_name();
  const auto default_in = backend.default_input_name();
  const auto devices = backend.devices();
  return {list_direction(devices, false, default_out), list_direction(devices, true, default_in)};
}

Json audio_device_lists_json(const AudioDeviceLists& lists) {
  Json out = Json::object();
  out["outputs"] = list_json(lists.outputs);
  out["inputs"] = list_json(lists.inputs);
  return out;
}

}  // namespace ksrn
