#pragma once
// The queue of one page's event stream, bounded: an event that states a whole state (the backup peers, a
// link's status, the clock) replaces its predecessor still waiting when no other kind of event came between,
// and a page that takes nothing until its
// queue passes the bound has its stream ended (it connects again and asks for the state anew), so no burst
// of events grows the program while a page is slow or stalled.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace ksrn {

// True for the events whose payload is the whole of a state, so that only the newest one matters.
bool states_whole_state(std::string_view event);

class EventQueue {
 public:
  explicit EventQueue(size_t max_bytes) : max_bytes_(max_bytes) {}

  // Queues one ready frame of `event`. False once the bound has been passed: the queue is then emptied and
  // takes nothing more.
  bool push(std::string_view event, std::string frame);
  // Every waiting frame, in order, leaving the queue empty.
  std::string drain();
  bool closed() const { return closed_; }
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string event;  // empty for an event that never replaces another
    std::string frame;
  };
  size_t max_bytes_;
  size_t bytes_ = 0;
  bool closed_ = false;
  std::deque<Entry> entries_;
};

}  // namespace ksrn
