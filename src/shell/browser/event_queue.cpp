#include "shell/browser/event_queue.h"

#include <iterator>

namespace ksrn {

bool states_whole_state(std::string_view event) {
  return event == "backup-peers" || event == "bpm-link" || event == "lanternix-link" || event == "timecode-tick";
}

bool EventQueue::push(std::string_view event, std::string frame) {
  if (closed_) return false;
  if (states_whole_state(event)) {
    // The predecessor goes when only other whole states came after it; past any other event it stays, so a
    // page sees every event after the states that were current when it was emitted.
    for (auto it = entries_.rbegin(); it != entries_.rend() && !it->event.empty(); ++it)
      if (it->event == event) {
        bytes_ -= it->frame.size();
        entries_.erase(std::next(it).base());
        break;
      }
  } else {
    event = {};
  }
  bytes_ += frame.size();
  entries_.push_back({std::string(event), std::move(frame)});
  if (bytes_ <= max_bytes_) return true;
  entries_.clear();
  bytes_ = 0;
  closed_ = true;
  return false;
}

std::string EventQueue::drain() {
  std::string out;
  out.reserve(bytes_);
  for (const auto& e : entries_) out += e.frame;
  entries_.clear();
  bytes_ = 0;
  return out;
}

}  // namespace ksrn
