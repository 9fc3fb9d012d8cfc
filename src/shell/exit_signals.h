#pragma once
#include <functional>

namespace ksrn {

// Blocks SIGINT and SIGTERM in the calling thread and every thread started after it; call first in main.
void block_exit_signals();

// Starts the thread that turns each blocked SIGINT or SIGTERM into a call of on_signal.
void watch_exit_signals(std::function<void()> on_signal);

}  // namespace ksrn
