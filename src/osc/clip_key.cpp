#include "osc/clip_key.h"

#include <algorithm>
#include <functional>

#include "util/text.h"

namespace ksrn {

ClipKey clip_key(std::string_view clip_address) {
  if (std::any_of(clip_address.begin(), clip_address.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return clip_key(ascii_lower(clip_address));
  return std::hash<std::string_view>{}(clip_address);
}

}  // namespace ksrn
