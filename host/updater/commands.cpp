// The update commands' bodies and the check thread, on the compiled-in settings.
#include <optional>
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
      [] {
        // Both are released only by the end of the process (the lock file's descriptor is
        // closed on exec), so no keystore write is cut short or starts, here or in another
        // window of the program.
        KS_LOCK.lock();
        static std::optional<KeystoreFileLock> held;
        if (auto path = keystore_path()) held.emplace(path.value());
      },
      [] { (void)clear_clipboard_if_ours(); }, [] { shell::restart(); });
  return std::nullopt;
}

}  // namespace host
