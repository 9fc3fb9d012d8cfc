// Arbitrary datagrams through what a listener does with one: the packet decoder (liblo for messages, our
// bundle walk with its depth bound), the Resolume sender guess, feedback tracking and the "osc-in" texts.
#include <cstdint>

#include "osc/forward.h"
#include "osc/osc_packet.h"
#include "osc/osc_sources.h"
#include "osc/resolume_feedback.h"
#include "util/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ksrn::looks_like_resolume(data, size);
  const auto packet = ksrn::decode_osc_packet(data, size);
  if (!packet) return 0;
  ksrn::ManualClock clock;
  ksrn::ResolumeFeedback feedback(clock);  // one per input: the process-wide tables would only grow
  feedback.track(*packet);
  size_t texts = 0;
  ksrn::forward_osc_input(*packet, "127.0.0.1:9000",
                          [&](const std::string&, const std::vector<std::string>& args, const std::string&) {
                            texts += args.size();
                          });
  return 0;
}
