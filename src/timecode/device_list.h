#pragma once
// The audio devices the interface offers: outputs and inputs, each with its channel count in that
// direction, default devices first.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_backend.h"
#include "util/json.h"

namespace ksrn {

struct AudioDeviceInfo {
  std::string name;
  uint16_t channels = 0;
  bool is_default = false;
};

struct AudioDeviceLists {
  std::vector<AudioDeviceInfo> outputs;
  std::vector<AudioDeviceInfo> inputs;
};

// Never fails: devices that cannot be queried are left out.
AudioDeviceLists list_audio_devices(AudioBackend& backend);

Json audio_device_lists_json(const AudioDeviceLists& lists);

}  // namespace ksrn
