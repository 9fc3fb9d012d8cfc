#pragma once
// mDNS/DNS-SD announcements through the Avahi daemon. A responder is one thread ("mdns-responder") that
// drives an Avahi client; registrations made through it are announced while they are held, and withdrawn
// when released. A missing daemon is not an error: the client waits for it and announces once it appears.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ksrn {

struct MdnsService {
  std::string type;               // "_http._tcp"
  std::string name;               // instance name, "Kestrune"
  uint16_t port = 0;
  std::vector<std::string> txt;   // "path=/"
};

class MdnsResponderCore;  // the thread and the client, shared with the registrations

class MdnsRegistration {
 public:
  explicit MdnsRegistration(std::shared_ptr<MdnsResponderCore> core, uint64_t id) : core_(std::move(core)), id_(id) {}
  ~MdnsRegistration();  // withdraws the announcement
  MdnsRegistration(const MdnsRegistration&) = delete;
  MdnsRegistration& operator=(const MdnsRegistration&) = delete;

 private:
  std::shared_ptr<MdnsResponderCore> core_;
  uint64_t id_;
};

class MdnsResponder {
 public:
  // Starts the "mdns-responder" thread and waits (at most `wait`) until it has made its Avahi client.
  // nullptr when the thread, its event loop or the client could not be made (no system bus, say) or did
  // not answer in time; the thread then ends by itself.
  static std::unique_ptr<MdnsResponder> start(std::chrono::milliseconds wait);
  ~MdnsResponder();  // ends the thread once every registration made through it is released too

  // Announces the service from now on (at once, or when the daemon appears). Names taken by another
  // machine are replaced by Avahi's alternative ("Kestrune #2").
  std::unique_ptr<MdnsRegistration> announce(const MdnsService& service);

  explicit MdnsResponder(std::shared_ptr<MdnsResponderCore> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<MdnsResponderCore> core_;
};

}  // namespace ksrn
