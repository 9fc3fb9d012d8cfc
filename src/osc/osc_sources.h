#pragma once
// OSC_SOURCES: who has sent us OSC, by IP address (the sender's port is not part of the key), for the
// front end's source list. Shared by both listeners. It holds at most 256 addresses: a new one past them
// takes the place of the address heard longest ago.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

struct OscSourceInfo {
  MonoTime last_seen;
  uint64_t count = 0;
  uint16_t port = 0;
  bool resolume = false;  // sticky: once a datagram from this address looked like Resolume's
};

class OscSources {
 public:
  void note(const std::string& ip, uint16_t port, bool looks_like_resolume, MonoTime now);
  // Sources heard less than 120 s ago, most recent first: [{"ip","port","agoMs","count","resolume"}, ...].
  Json status_json(MonoTime now) const;
  // Forgets every source, so that one test does not see the datagrams of another run in the same process.
  void reset_for_tests();

 private:
  mutable std::mutex mu_;
  std::map<std::string, OscSourceInfo> sources_;
};

OscSources& osc_sources();

// Whether a raw datagram looks like Resolume's: at least 12 bytes, and either a message under /composition
// or a bundle with "/composition" wholly inside its first 48 bytes.
bool looks_like_resolume(const uint8_t* data, size_t size);

}  // namespace ksrn
