#include "shell/gui_call.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>

#include <glib.h>

namespace shell {

namespace {

std::mutex queue_mutex;
std::condition_variable queue_cv;
std::deque<std::function<void()>> queue;

void drain() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) return;
      next = std::move(queue.front());
      queue.pop_front();
    }
    next();
  }
}

gboolean drain_source(gpointer) {
  drain();
  return G_SOURCE_REMOVE;
}

// A synchronous call: the caller waits for `started`, then for `done`, or cancels before start.
struct Call {
  std::function<void()> work;
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool cancelled = false;
  bool done = false;

  void run() {
    {
      std::lock_guard lock(m);
      if (cancelled) return;
      started = true;
    }
    cv.notify_all();
    work();
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
  }
};

}  // namespace

bool on_gui_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

void post_to_gui(std::function<void()> work) {
  bool was_empty;
  {
    std::lock_guard lock(queue_mutex);
    was_empty = queue.empty();
    queue.push_back(std::move(work));
  }
  queue_cv.notify_all();
  // An idle source, not g_main_context_invoke: from a worker, invoke may acquire the default
  // context while the GUI thread is between iterations and run GTK code on the worker. A queue
  // that was not empty already has a drain on its way.
  if (was_empty) g_idle_add_full(G_PRIORITY_DEFAULT, drain_source, nullptr, nullptr);
}

bool call_on_gui(std::function<void()> work,
                 std::optional<std::chrono::milliseconds> start_timeout) {
  if (on_gui_thread()) {
    work();
    return true;
  }
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  post_to_gui([call] { call->run(); });

  std::unique_lock lock(call->m);
  if (start_timeout) {
    if (!call->cv.wait_for(lock, *start_timeout, [&] { return call->started; })) {
      call->cancelled = true;
      return false;
    }
  }
  call->cv.wait(lock, [&] { return call->done; });
  return true;
}

std::unique_lock<std::mutex> lock_serving_gui(std::mutex& m) {
  if (!on_gui_thread()) return std::unique_lock(m);
  std::unique_lock held(m, std::try_to_lock);
  while (!held.owns_lock()) {
    drain();
    {
      std::unique_lock lock(queue_mutex);
      queue_cv.wait_for(lock, std::chrono::milliseconds(1), [] { return !queue.empty(); });
    }
    held.try_lock();
  }
  return held;
}

}  // namespace shell
