// The update commands' bodies and the check thread, on the compiled-in settings.
#include <thread>

#include "main/commands.h"
#include "main/config.h"
#include "main/keystore_store.h"
#include "main/secret_clipboard.h"
#include "shell/restart.h"
#include "updater/update_service.h"

namespace updater {

void start_update_check_thread() {
  // std::thread reports a failed start by throwing, which ends the program as it must.
  std::thread(update_check_loop, host::config().updater).detach();
}

}  // namespace updater

namespace host {

CommandResult update_available() {
  auto version = updater::pending_version();
  return version ? Json(*version) : Json(nullptr);
}

std::optional<CommandResult> update_install() {
  if (auto r = updater::install_pending(config().updater); !r) {
    return CommandResult(dvrl::Err(r.error()));
  }
  updater::finish_install(
      KS_LOCK, [] { (void)clear_clipboard_if_ours(); }, [] { shell::restart(); });
  return std::nullopt;
}

}  // namespace host
