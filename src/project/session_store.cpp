/*
 * Holds one optional text in process memory, replaced whole and read under one mutex.
 */
#include "project/session_store.h"

#include <mutex>

namespace ksrn {
namespace {

struct LightSession {
  std::mutex mu;
  std::optional<std::string> text;
};

LightSession& light_session() {
  static LightSession s;
  return s;
}

}  // namespace

void store_light_session(std::string light) {
  auto& s = light_session();
  std::lock_guard lock(s.mu);
  s.text = std::move(light);
}

std::optional<std::string> read_light_session() {
  auto& s = light_session();
  std::lock_guard lock(s.mu);
  // The copy is made before the lock is released; nullopt until something is stored.
  return s.text;
}

}  // namespace ksrn
