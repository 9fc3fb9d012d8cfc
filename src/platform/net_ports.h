#pragma once
// The kind of hardware behind each network interface, read from the kernel's /sys/class/net and named the
// way the interface classification reads port names ("Wi-Fi", "Ethernet", "Bridge", "USB Ethernet",
// "iPhone USB"). Virtual interfaces without hardware (loopback, tunnels, veth pairs) get no name, so their
// interface name alone decides their kind.
#include <filesystem>
#include <map>
#include <string>

namespace ksrn {

inline constexpr const char* kSysClassNet = "/sys/class/net";

// Interface name -> port name for every interface under `root` that has one; an unreadable or missing
// folder gives an empty map.
std::map<std::string, std::string> hardware_ports_from_sysfs(const std::filesystem::path& root = kSysClassNet);

}  // namespace ksrn
