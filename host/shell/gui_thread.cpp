#include "shell/gui_thread.h"

#include <glib.h>

#include <future>

namespace shell {

void post_to_gui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void run_on_gui_and_wait(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  post_to_gui([&] {
    fn();
    done.set_value();
  });
  finished.wait();
}

}  // namespace shell
