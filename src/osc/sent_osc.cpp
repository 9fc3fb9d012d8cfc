/*
 * Keeps sent messages in one process-wide deque, appended and trimmed under a mutex that readers
 * share.
 */
#include "osc/sent_osc.h"

#include <cmath>
#include <mutex>

#include "osc/osc_text.h"

namespace ksrn {
namespace {

constexpr auto kKeepFor = std::chrono::seconds(5);
constexpr size_t kMaxRecords = 4096;

struct Ring {
  std::mutex mu;
  std::deque<SentOscRecord> records;
};

Ring& ring() {
  // Never freed, so the ring stays usable while static objects are being destroyed at exit.
  static Ring* r = new Ring;
  return *r;
}

std::optional<double> first_number(const std::vector<OscArg>& args) {
  if (args.empty()) return std::nullopt;
  const OscArg& a = args.front();
  switch (a.type()) {
    case OscArg::Type::Int: return std::get<int32_t>(a.value);
    case OscArg::Type::Float: {
      const float f = std::get<float>(a.value);
      // NaN and infinity become 0.0, so such a float still counts as having a number.
      return std::isfinite(f) ? f : 0.0;
    }
    case OscArg::Type::Bool: return std::get<bool>(a.value) ? 1.0 : 0.0;
    case OscArg::Type::Str: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void note_sent_osc(const std::string& address, const std::vector<OscArg>& args, MonoTime now) {
  // Trimming happens only here, so a visitor may still meet records past the age limit and has to
  // compare `at` itself.
  Ring& r = ring();
  std::lock_guard lock(r.mu);
  while (!r.records.empty() && r.records.front().at + kKeepFor < now) r.records.pop_front();
  r.records.push_back(SentOscRecord{first_number(args), ascii_lower(address), now});
  while (r.records.size() > kMaxRecords) r.records.pop_front();
}

void visit_sent_osc(const std::function<void(const std::deque<SentOscRecord>&)>& visit) {
  Ring& r = ring();
  std::lock_guard lock(r.mu);
  // The mutex is not recursive: `visit` must not call note_sent_osc or visit_sent_osc.
  visit(r.records);
}

}  // namespace ksrn
