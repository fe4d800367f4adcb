// Running work on the GUI thread (the thread of the default main context), from any thread.
#pragma once

#include <functional>

namespace shell {

// Queues fn on the GUI thread and returns at once; when called on the GUI thread while it runs
// its loop, fn runs before the call returns.
void post_to_gui(std::function<void()> fn);

// Runs fn on the GUI thread and waits until it has returned, as a worker does while a native
// dialog is open. Must not be called from the GUI thread's own loop with a loop that never runs.
void run_on_gui_and_wait(std::function<void()> fn);

}  // namespace shell
