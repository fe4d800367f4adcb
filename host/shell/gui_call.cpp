#include "shell/gui_call.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>

#include <glib.h>

namespace shell {

namespace {

struct Call {
  std::function<void()> work;
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool cancelled = false;
  bool done = false;
};

std::mutex queue_mutex;
std::condition_variable queue_cv;
std::deque<std::shared_ptr<Call>> queue;

void run(const std::shared_ptr<Call>& call) {
  {
    std::lock_guard lock(call->m);
    if (call->cancelled) return;
    call->started = true;
  }
  call->cv.notify_all();
  call->work();
  {
    std::lock_guard lock(call->m);
    call->done = true;
  }
  call->cv.notify_all();
}

void drain() {
  for (;;) {
    std::shared_ptr<Call> next;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) return;
      next = std::move(queue.front());
      queue.pop_front();
    }
    run(next);
  }
}

gboolean drain_source(gpointer) {
  drain();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool on_gui_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

bool call_on_gui(std::function<void()> work,
                 std::optional<std::chrono::milliseconds> start_timeout) {
  if (on_gui_thread()) {
    work();
    return true;
  }
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  {
    std::lock_guard lock(queue_mutex);
    queue.push_back(call);
  }
  queue_cv.notify_all();
  // Not g_main_context_invoke: from a thread without its own context it may acquire the default
  // context and run the work right here when the GUI thread is between iterations.
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_source, nullptr, nullptr);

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
