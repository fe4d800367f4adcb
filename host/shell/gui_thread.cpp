#include "shell/gui_thread.h"

#include <glib.h>

namespace shell {

void post_to_gui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // An idle source, not g_main_context_invoke: from a worker, invoke may acquire the default
  // context while the GUI thread is between iterations and run GTK code on the worker.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace shell
