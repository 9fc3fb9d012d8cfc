#include "platform/mdns.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "util/thread_name.h"

namespace ksrn {

// Everything Avahi is touched only on the responder thread; other threads change `wanted` under the mutex
// and wake the event loop, which then brings the entry groups in line with it.
class MdnsResponderCore {
 public:
  ~MdnsResponderCore() = default;

  // Thread body. Reports through `started` whether the client exists, then runs until asked to end.
  void run() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    {
      std::lock_guard lock(mu_);
      poll_ = poll;
    }
    if (!poll_) {
      report_started(false);
      return;
    }
    make_client();
    report_started(client_ != nullptr);
    if (client_) {
      while (true) {
        {
          std::lock_guard lock(mu_);
          if (quit_) break;
        }
        if (avahi_simple_poll_iterate(poll_, -1) != 0) break;
        if (client_failed_) {
          // The daemon went away: start over with a new client that waits for it to come back.
          drop_groups();
          avahi_client_free(client_);
          client_ = nullptr;
          client_failed_ = false;
          make_client();
          if (!client_) break;
        }
        sync_groups();
      }
      drop_groups();
      if (client_) avahi_client_free(client_);
    }
    avahi_simple_poll_free(poll_);
    {
      std::lock_guard lock(mu_);
      poll_ = nullptr;
    }
  }

  bool wait_started(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return started_.has_value(); });
    return started_.value_or(false);
  }

  uint64_t add(const MdnsService& s) {
    std::lock_guard lock(mu_);
    const uint64_t id = ++next_id_;
    wanted_[id] = s;
    wake_locked();
    return id;
  }

  void remove(uint64_t id) {
    std::lock_guard lock(mu_);
    wanted_.erase(id);
    wake_locked();
  }

  void quit() {
    std::lock_guard lock(mu_);
    quit_ = true;
    wake_locked();
  }

 private:
  struct Published {
    MdnsService service;
    std::string name;  // the name in use (after collisions)
    AvahiEntryGroup* group = nullptr;
  };

  void report_started(bool ok) {
    std::lock_guard lock(mu_);
    started_ = ok;
    cv_.notify_all();
  }

  void wake_locked() {
    if (poll_) avahi_simple_poll_wakeup(poll_);
  }

  void make_client() {
    int error = 0;
    client_ = avahi_client_new(avahi_simple_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &MdnsResponderCore::on_client, this,
                               &error);
  }

  static void on_client(AvahiClient* client, AvahiClientState state, void* self_ptr) {
    auto* self = static_cast<MdnsResponderCore*>(self_ptr);
    if (!self->client_) self->client_ = client;  // the callback can come before avahi_client_new returns
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->running_ = true;
        self->sync_groups();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name changed or collides: groups are re-added once the client runs again.
        self->running_ = false;
        for (auto& [id, p] : self->published_)
          if (p.group) avahi_entry_group_reset(p.group);
        self->reset_pending_ = true;
        break;
      case AVAHI_CLIENT_FAILURE:
        self->running_ = false;
        self->client_failed_ = true;
        break;
      case AVAHI_CLIENT_CONNECTING:
        self->running_ = false;
        break;
    }
  }

  static void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self_ptr) {
    auto* self = static_cast<MdnsResponderCore*>(self_ptr);
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    for (auto& [id, p] : self->published_) {
      if (p.group != group) continue;
      char* alt = avahi_alternative_service_name(p.name.c_str());
      p.name = alt;
      avahi_free(alt);
      avahi_entry_group_reset(group);
      self->commit(p);
    }
  }

  void commit(Published& p) {
    AvahiStringList* txt = nullptr;
    for (auto it = p.service.txt.rbegin(); it != p.service.txt.rend(); ++it) txt = avahi_string_list_add(txt, it->c_str());
    txt = avahi_string_list_reverse(txt);
    const int rc = avahi_entry_group_add_service_strlst(p.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                        p.name.c_str(), p.service.type.c_str(), nullptr, nullptr,
                                                        p.service.port, txt);
    avahi_string_list_free(txt);
    if (rc == AVAHI_ERR_COLLISION) {
      char* alt = avahi_alternative_service_name(p.name.c_str());
      p.name = alt;
      avahi_free(alt);
      commit(p);
      return;
    }
    if (rc == 0) avahi_entry_group_commit(p.group);
  }

  // Brings the published groups in line with what is wanted; runs on the responder thread only.
  void sync_groups() {
    std::map<uint64_t, MdnsService> wanted;
    {
      std::lock_guard lock(mu_);
      wanted = wanted_;
    }
    for (auto it = published_.begin(); it != published_.end();) {
      if (!wanted.count(it->first)) {
        if (it->second.group) avahi_entry_group_free(it->second.group);
        it = published_.erase(it);
      } else {
        ++it;
      }
    }
    if (!running_ || !client_) return;
    for (auto& [id, service] : wanted) {
      auto [it, fresh] = published_.try_emplace(id);
      Published& p = it->second;
      if (fresh) {
        p.service = service;
        p.name = service.name;
      }
      if (!p.group) {
        p.group = avahi_entry_group_new(client_, &MdnsResponderCore::on_group, this);
        if (!p.group) continue;
        commit(p);
      } else if (reset_pending_ && avahi_entry_group_is_empty(p.group)) {
        commit(p);
      }
    }
    reset_pending_ = false;
  }

  void drop_groups() {
    for (auto& [id, p] : published_)
      if (p.group) avahi_entry_group_free(p.group);
    published_.clear();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<bool> started_;
  bool quit_ = false;
  uint64_t next_id_ = 0;
  std::map<uint64_t, MdnsService> wanted_;
  AvahiSimplePoll* poll_ = nullptr;  // written before the thread reports, cleared under mu_ at its end

  // Responder thread only.
  AvahiClient* client_ = nullptr;
  bool running_ = false;
  bool client_failed_ = false;
  bool reset_pending_ = false;
  std::map<uint64_t, Published> published_;
};

MdnsRegistration::~MdnsRegistration() { core_->remove(id_); }

std::unique_ptr<MdnsResponder> MdnsResponder::start(std::chrono::milliseconds wait) {
  auto core = std::make_shared<MdnsResponderCore>();
  try {
    // The thread keeps its own reference, so a responder that answers after `wait` is simply let go.
    spawn_named("mdns-responder", [core] { core->run(); }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  if (!core->wait_started(wait)) {
    core->quit();
    return nullptr;
  }
  return std::make_unique<MdnsResponder>(core);
}

MdnsResponder::~MdnsResponder() { core_->quit(); }

std::unique_ptr<MdnsRegistration> MdnsResponder::announce(const MdnsService& service) {
  return std::make_unique<MdnsRegistration>(core_, core_->add(service));
}

}  // namespace ksrn
