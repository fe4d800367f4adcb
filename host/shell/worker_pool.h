// The worker pool for background commands: a few threads, created on first use, that live to
// the end of the process. Tasks are never waited for or cancelled.
#pragma once

#include <functional>

namespace shell {

// Runs task on a worker thread.
void spawn(std::function<void()> task);

}  // namespace shell
