#include "remote/web_state.h"

#include <mutex>

namespace ksrn {

namespace {
struct WebStateSlot {
  std::mutex mu;
  std::string text = R"({"fps":30,"off":0,"mode":"stopped","folders":[]})";
};
WebStateSlot& slot() {
  static WebStateSlot s;
  return s;
}
}  // namespace

std::string web_state_json() {
  std::lock_guard lock(slot().mu);
  return slot().text;
}

void set_web_state_json(std::string text) {
  std::lock_guard lock(slot().mu);
  if (slot().text != text) slot().text = std::move(text);
}

}  // namespace ksrn
