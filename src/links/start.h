#pragma once
// The set-up's step for the two sibling links: their threads, each started once per process.
#include "shell/shell.h"

namespace ksrn {

// Starts "bpm-link-http" and "bpm-link" (tempo sibling), then "pad-link" (pad-light sibling) with its
// event handle. A thread that cannot be started is skipped and not retried.
void start_sibling_links(const AppHandle& app);

}  // namespace ksrn
