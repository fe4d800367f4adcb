// The worker pools for background commands: a few threads, created on first use, that live to
// the end of the process. Tasks are never waited for or cancelled.
#pragma once

#include <functional>

namespace shell {

// Runs task on a worker thread of the shared pool, where tasks may wait for a person (a dialog),
// a lock, the disk or the network; when all its workers wait, a new task waits for one of them.
void spawn(std::function<void()> task);

// Runs task on a worker of its own that no task of spawn() ever occupies, so that a short task
// which must not be held back (taking a secret off the clipboard) never queues behind waiting
// ones.
void spawn_urgent(std::function<void()> task);

}  // namespace shell
