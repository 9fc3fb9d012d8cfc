#include "platform/net_ports.h"

#include <fstream>
#include <optional>

namespace ksrn {

namespace {

namespace fs = std::filesystem;

// ARPHRD_ETHER in the interface's "type" file: an Ethernet-framed link.
constexpr int kEtherType = 1;

bool has_entry(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
}

// The last component of a symbolic link's target ("../../bus/usb" -> "usb"), or "" without a link.
std::string link_name(const fs::path& p) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(p, ec);
  return ec ? std::string() : target.filename().string();
}

std::optional<int> link_type(const fs::path& dir) {
  std::ifstream in(dir / "type");
  int type = 0;
  if (in >> type) return type;
  return std::nullopt;
}

std::string port_of(const fs::path& dir) {
  // A wireless card also has a device link and Ethernet framing: it is recognised first.
  if (has_entry(dir, "wireless") || has_entry(dir, "phy80211")) return "Wi-Fi";
  // Software bridges (docker0, virbr0, br-…) lead to containers and virtual machines, not to the show network.
  if (has_entry(dir, "bridge")) return "Bridge";
  // Only hardware has a device link; veth pairs, tunnels and loopback have none.
  if (!has_entry(dir, "device")) return "";
  if (link_name(dir / "device" / "driver") == "ipheth") return "iPhone USB";
  if (link_name(dir / "device" / "subsystem") == "usb") return "USB Ethernet";
  if (link_type(dir) == kEtherType) return "Ethernet";
  return "";
}

}  // namespace

std::map<std::string, std::string> hardware_ports_from_sysfs(const fs::path& root) {
  std::map<std::string, std::string> ports;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string port = port_of(it->path());
    if (!port.empty()) ports[it->path().filename().string()] = port;
  }
  return ports;
}

}  // namespace ksrn
