// Work that must run on the GUI thread (GTK is single-threaded), handed over from any thread
// through one queue that only the GUI thread drains.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace shell {

// The GUI thread is the process's main thread: the run loop, the dialogs and the inline commands
// all run there.
bool on_gui_thread();

// Queues `work` for the GUI thread and returns at once, also when called on the GUI thread.
void post_to_gui(std::function<void()> work);

// Runs `work` on the GUI thread and waits until it has finished; on the GUI thread itself it runs
// at once. With a start time-out, gives up when the GUI thread has not started the work by then
// and answers false; the work then never runs.
bool call_on_gui(std::function<void()> work,
                 std::optional<std::chrono::milliseconds> start_timeout = std::nullopt);

// Locks `m`. On the GUI thread it keeps running queued work while it waits, so that a thread that
// holds `m` and waits for the GUI thread can finish.
std::unique_lock<std::mutex> lock_serving_gui(std::mutex& m);

}  // namespace shell
