#pragma once
// The backup loop's heartbeat socket behind a small seam (a test drives the loop's passes with a fake one on
// virtual time), and the wake-up that lets a requested heartbeat leave at once instead of after the loop's
// current wait for a datagram.
#include <memory>
#include <string>

#include "util/clock.h"

namespace ksrn {

class BeatLink {
 public:
  struct Datagram {
    std::string bytes;
    std::string from;  // source address without the port
  };
  enum class Wait { Datagram, BeatRequested, Nothing };

  virtual ~BeatLink() = default;
  // Builds and sends one heartbeat of this machine (a goodbye when `bye`); failures are silent.
  virtual void send_beat(bool bye) = 0;
  // Waits at most `limit` for one datagram (into `out`). Answers BeatRequested as soon as a heartbeat is
  // requested meanwhile, Nothing on a time-out or a receive error.
  virtual Wait wait(nanoseconds limit, Datagram& out) = 0;
};

// The heartbeat socket on the backup port, bound to every address; null when it cannot be made or bound.
std::shared_ptr<BeatLink> open_beat_socket();
// A link over a UDP socket the caller made (taken over: closed with the link).
std::shared_ptr<BeatLink> beat_link_on(int fd);

// Wakes a link waiting in `wait` (request_backup_beat calls it after setting the beat-now request).
void wake_backup_loop();

}  // namespace ksrn
