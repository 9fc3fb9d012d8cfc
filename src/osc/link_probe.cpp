/*
 * Keeps the list of probes that wait for an answer and matches decoded packets against it. A test
 * calls add before it sends, polls echo_from with the id and finally calls remove, while listener
 * threads call match. One mutex guards the list, and the link_test flag changes under the same
 * lock so that flag and list agree.
 */
#include "osc/link_probe.h"

#include <algorithm>

#include "osc/listener_flags.h"
#include "osc/socket_text.h"

namespace ksrn {
namespace {

bool is_reply(const OscMessage& msg) {
  return msg.address == kLinkProbeAddress && !msg.args.empty() && msg.args[0].number().has_value();
}

}  // namespace

uint64_t LinkProbes::add(std::vector<std::string> candidates) {
  const uint64_t id = counter_.fetch_add(1);
  std::lock_guard lock(mu_);
  probes_.push_back(Probe{id, std::move(candidates), std::nullopt});
  LISTENER_FLAGS.link_test.store(true, std::memory_order_relaxed);
  return id;
}

std::optional<std::string> LinkProbes::echo_from(uint64_t id) const {
  std::lock_guard lock(mu_);
  for (const Probe& p : probes_)
    if (p.id == id) return p.echo_from;
  return std::nullopt;
}

void LinkProbes::remove(uint64_t id) {
  std::lock_guard lock(mu_);
  std::erase_if(probes_, [id](const Probe& p) { return p.id == id; });
  // Another test may still be waiting, so the flag drops only with the last probe.
  if (probes_.empty()) LISTENER_FLAGS.link_test.store(false, std::memory_order_relaxed);
}

void LinkProbes::match(const OscPacket& packet, const std::string& sender_ip, const std::string& sender_text,
                       int depth) {
  if (const auto* bundle = std::get_if<OscBundle>(&packet)) {
    if (depth < 8)
      for (const auto& element : bundle->elements) match(element, sender_ip, sender_text, depth + 1);
    return;
  }
  if (!is_reply(std::get<OscMessage>(packet))) return;
  std::lock_guard lock(mu_);
  for (Probe& p : probes_) {
    // The first reply wins; later ones leave the recorded sender alone.
    if (p.echo_from) continue;
    if (std::find(p.candidates.begin(), p.candidates.end(), sender_ip) != p.candidates.end()) p.echo_from = sender_text;
  }
}

LinkProbes& link_probes() {
  // Never deleted, because detached listener threads may still use it while the program exits.
  static LinkProbes* probes = new LinkProbes;
  return *probes;
}

void match_link_probe(const OscPacket& packet, const sockaddr_in& sender) {
  link_probes().match(packet, ipv4_text(sender), socket_address_text(sender));
}

}  // namespace ksrn
