#include "shell/worker_pool.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace shell {
namespace {

// Enough for a few dialogs waiting at once next to the other background commands.
constexpr int kWorkers = 4;

GThreadPool* pool() {
  static std::once_flag once;
  static GThreadPool* p = nullptr;
  std::call_once(once, [] {
    GError* error = nullptr;
    p = g_thread_pool_new(
        [](gpointer data, gpointer) {
          auto* task = static_cast<std::function<void()>*>(data);
          (*task)();
          delete task;
        },
        nullptr, kWorkers, FALSE, &error);
    if (!p) {
      std::fprintf(stderr, "cannot start the worker pool: %s\n", error ? error->message : "?");
      std::abort();
    }
  });
  return p;
}

}  // namespace

void spawn(std::function<void()> task) {
  GError* error = nullptr;
  auto* boxed = new std::function<void()>(std::move(task));
  if (!g_thread_pool_push(pool(), boxed, &error)) {
    // Only a failed thread start gets here; the task then runs nowhere, so say so and stop.
    std::fprintf(stderr, "cannot run a background task: %s\n", error ? error->message : "?");
    std::abort();
  }
}

}  // namespace shell
