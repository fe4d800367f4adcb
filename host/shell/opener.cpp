/*
 * Launches a link through GIO without waiting; the callback finishes the operation and discards
 * any error.
 */
#include "shell/opener.h"

#include <gio/gio.h>

namespace shell {

void open_url(const std::string& url) {
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer) {
        g_app_info_launch_default_for_uri_finish(res, nullptr);
      },
      nullptr);
}

}  // namespace shell
