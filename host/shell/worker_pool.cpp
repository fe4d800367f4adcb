#include "shell/worker_pool.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace shell {
namespace {

// Enough for a few dialogs waiting at once next to the other background commands.
constexpr int kWorkers = 4;
// Urgent tasks are short and rare; they may queue only behind each other.
constexpr int kUrgentWorkers = 1;

GThreadPool* make_pool(int workers) {
  GError* error = nullptr;
  GThreadPool* p = g_thread_pool_new(
      [](gpointer data, gpointer) {
        auto* task = static_cast<std::function<void()>*>(data);
        (*task)();
        delete task;
      },
      nullptr, workers, FALSE, &error);
  if (!p) {
    std::fprintf(stderr, "cannot start the worker pool: %s\n", error ? error->message : "?");
    std::abort();
  }
  return p;
}

void push(GThreadPool* pool, std::function<void()> task) {
  GError* error = nullptr;
  auto* boxed = new std::function<void()>(std::move(task));
  if (!g_thread_pool_push(pool, boxed, &error)) {
    // Only a failed thread start gets here; the task then runs nowhere, so say so and stop.
    std::fprintf(stderr, "cannot run a background task: %s\n", error ? error->message : "?");
    std::abort();
  }
}

}  // namespace

void spawn(std::function<void()> task) {
  static GThreadPool* const pool = make_pool(kWorkers);
  push(pool, std::move(task));
}

void spawn_urgent(std::function<void()> task) {
  static GThreadPool* const pool = make_pool(kUrgentWorkers);
  push(pool, std::move(task));
}

}  // namespace shell
