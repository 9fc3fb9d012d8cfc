#pragma once
// Socket addresses as the program writes them: "10.0.0.5", "10.0.0.5:7001", "[::1]:7001".
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace ksrn {

std::string ipv4_text(const sockaddr_in& addr);
std::string socket_address_text(const sockaddr_in& addr);
// Standard text form of an IPv4 or IPv6 socket address's IP (no port).
std::string ip_text(const sockaddr* addr);

}  // namespace ksrn
