/*
 * Keeps two pools per thread, one of messages and one of emptied lists. Dropping a list parts it:
 * its messages go to the first pool, its bare capacity to the second. Building takes the last
 * entry back from each, without a lock, since a thread reaches only its own pools.
 */
#include "cues/spare_messages.h"

#include <utility>

namespace ksrn {

namespace {

// Enough for the lists of a few hundred live follows; what is dropped beyond is freed as usual.
constexpr size_t kSpareMessageLimit = 4096;
constexpr size_t kSpareListLimit = 1024;

struct SpareMessages {
  std::vector<SchedMsg> messages;
  std::vector<std::vector<SchedMsg>> lists;  // empty, with capacity
};

SpareMessages& spare() {
  thread_local SpareMessages s;
  return s;
}

// A reused message still holds whatever its last user left in it, so callers overwrite its fields.
// The reference holds until `list` next grows.
SchedMsg& append_spare(std::vector<SchedMsg>& list) {
  auto& messages = spare().messages;
  if (messages.empty()) return list.emplace_back();
  list.push_back(std::move(messages.back()));
  messages.pop_back();
  return list.back();
}

}  // namespace

std::vector<SchedMsg> spare_message_list() {
  auto& lists = spare().lists;
  if (lists.empty()) return {};
  std::vector<SchedMsg> out = std::move(lists.back());
  lists.pop_back();
  return out;
}

void append_message(std::vector<SchedMsg>& list, const Target& to, std::string_view address, const OscArg& arg) {
  SchedMsg& m = append_spare(list);
  m.host.assign(to.host);
  m.port = to.port;
  m.address.assign(address);
  m.args.assign(1, arg);
}

void copy_message(SchedMsg& to, const SchedMsg& m) {
  to.host.assign(m.host);
  to.port = m.port;
  to.address.assign(m.address);
  to.args.assign(m.args.begin(), m.args.end());
}

// `m` must not be an element of `list`: append_spare may reallocate it before the copy.
void append_message(std::vector<SchedMsg>& list, const SchedMsg& m) { copy_message(append_spare(list), m); }

void append_messages(std::vector<SchedMsg>& list, std::vector<SchedMsg>&& more) {
  for (auto& m : more) list.push_back(std::move(m));
  // These messages have handed over their storage; clearing first keeps the husks out of the pool.
  more.clear();
  drop_message_list(std::move(more));
}

void append_messages(std::vector<SchedMsg>& list, const std::vector<SchedMsg>& more) {
  for (const auto& m : more) append_message(list, m);
}

void drop_messages(std::vector<SchedMsg>& list) {
  auto& messages = spare().messages;
  for (auto& m : list) {
    if (messages.size() >= kSpareMessageLimit) break;
    messages.push_back(std::move(m));
  }
  list.clear();
}

void drop_message_list(std::vector<SchedMsg>&& list) {
  drop_messages(list);
  auto& lists = spare().lists;
  // A list without capacity has nothing to lend.
  if (list.capacity() != 0 && lists.size() < kSpareListLimit) lists.push_back(std::move(list));
}

void replace_messages(std::vector<SchedMsg>& list, std::vector<SchedMsg>&& by) {
  std::swap(list, by);
  drop_message_list(std::move(by));
}

}  // namespace ksrn
