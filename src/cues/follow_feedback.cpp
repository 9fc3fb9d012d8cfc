/*
 * Hands out the override tables if set, otherwise the process-wide ones, through an atomic pointer
 * it doesn't own.
 */
#include "cues/follow_feedback.h"

#include <atomic>

namespace ksrn {

namespace {
std::atomic<ResolumeFeedback*> g_tables{nullptr};
}

ResolumeFeedback& follow_feedback() {
  ResolumeFeedback* t = g_tables.load();
  return t ? *t : resolume_feedback();
}

void set_follow_feedback(ResolumeFeedback* tables) { g_tables.store(tables); }

}  // namespace ksrn
