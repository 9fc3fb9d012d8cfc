#pragma once
#include <functional>

namespace ksrn {

// Takes SIGINT and SIGTERM over for watch_exit_signals and blocks them in the calling thread and every thread
// started after it; call first in main. A signal that comes before the watcher runs waits for it. Threads
// that libraries start before main (JavaScriptCore starts one as it loads) may still receive the signals:
// the handler only notes them, so they never end the process there.
void block_exit_signals();

// Starts the thread that turns each SIGINT or SIGTERM into a call of on_signal.
void watch_exit_signals(std::function<void()> on_signal);

}  // namespace ksrn
