#pragma once
// Forwarding incoming OSC to the front end as "osc-in" {address, args (texts), from}.
#include <functional>
#include <string>
#include <vector>

#include "osc/osc_packet.h"

namespace ksrn {

using OscForwardCallback =
    std::function<void(const std::string& address, const std::vector<std::string>& args, const std::string& from)>;

// Every message of the packet, in order; messages inside more than 8 levels of bundles are not forwarded.
void forward_osc_input(const OscPacket& packet, const std::string& from, const OscForwardCallback& callback,
                       int depth = 0);

// An incoming argument as the front end shows it: "3", "0.5" (shortest, never an exponent, "1" for 1.0),
// "1"/"0" for true/false, strings unchanged, a diagnostic text for the other types.
std::string osc_value_text(const OscValue& v);

}  // namespace ksrn
