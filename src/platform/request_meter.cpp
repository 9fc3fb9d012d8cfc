#include "platform/request_meter.h"

namespace ksrn {

bool RequestMeter::take(std::string_view bytes) {
  if (over_) return false;
  size_t i = 0;
  for (; in_head_ && i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (++head_ > head_bytes_) return !(over_ = true);
    if (c != '\n') {
      line_cr_ = line_ == 0 && c == '\r';
      ++line_;
      continue;
    }
    // An empty line (alone or after a carriage return) ends the head.
    if (line_ == 0 || (line_ == 1 && line_cr_)) {
      in_head_ = false;
    } else if (++lines_ > head_lines_) {
      return !(over_ = true);
    }
    line_ = 0;
    line_cr_ = false;
  }
  body_ += bytes.size() - i;
  if (body_ > body_bytes_) over_ = true;
  return !over_;
}

}  // namespace ksrn
