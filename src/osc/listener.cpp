#include "osc/listener.h"

#include <mutex>

namespace ksrn {
namespace {

struct RecordHook {
  std::mutex mu;
  OscRecordConsumer consumer;
};

RecordHook& record_hook() {
  static RecordHook* hook = new RecordHook;
  return *hook;
}

}  // namespace

uint16_t osc_input_port() { return 0; }
uint16_t osc_feedback_port() { return 0; }

void set_osc_record_consumer(OscRecordConsumer consumer) {
  std::lock_guard lock(record_hook().mu);
  record_hook().consumer = std::move(consumer);
}

SetOnce<AppHandle>& rec_osc_emitter() {
  static SetOnce<AppHandle>* emitter = new SetOnce<AppHandle>;
  return *emitter;
}

}  // namespace ksrn
