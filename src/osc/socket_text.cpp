/*
 * Turns socket addresses into numeric text with inet_ntop, without any name lookup.
 */
#include "osc/socket_text.h"

#include <arpa/inet.h>

namespace ksrn {

std::string ipv4_text(const sockaddr_in& addr) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf);
  return buf;
}

std::string socket_address_text(const sockaddr_in& addr) {
  // sin_port is in network byte order, hence ntohs.
  return ipv4_text(addr) + ":" + std::to_string(ntohs(addr.sin_port));
}

std::string ip_text(const sockaddr* addr) {
  // Zero-filled, so a family other than IPv4 or IPv6 yields an empty string.
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  else if (addr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  return buf;
}

}  // namespace ksrn
