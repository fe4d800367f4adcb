// Queuing work for the GUI thread (the thread of the default main context) from any thread.
// Waiting for such work to finish is call_on_gui in shell/gui_call.h.
#pragma once

#include <functional>

namespace shell {

// Queues fn on the GUI thread and returns at once; called on the GUI thread while it runs its
// loop, fn runs before the call returns.
void post_to_gui(std::function<void()> fn);

}  // namespace shell
