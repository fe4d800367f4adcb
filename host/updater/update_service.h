// The host's update service: the background check that fills PENDING_UPDATE, and the install
// that empties nothing but restarts the program on success.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "dvrl/result.h"
#include "updater/client.h"
#include "updater/settings.h"

namespace updater {

inline constexpr int kFirstCheckDelaySeconds = 2;
inline constexpr int kCheckIntervalSeconds = 21600;

// True while a download and installation run; the check loop skips its checks meanwhile.
extern std::atomic<bool> UPDATE_INSTALLING;

// At most one offered release. Only a check writes it; the commands copy from it.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<UpdateRecord> record;
};
extern PendingUpdate PENDING_UPDATE;

// One check: replaces or empties PENDING_UPDATE, or fails (leaving it as it was) with the text
// that the loop prints.
[[nodiscard]] dvrl::Result<void> check_for_update(const Settings& settings);

// One turn of the loop: a check unless an installation runs, and its "updater: " line on failure.
void run_scheduled_check(const Settings& settings);

// The update-check thread's body: removes abandoned staging, waits 2 s, then a turn every
// 21,600 s. Never returns.
[[noreturn]] void update_check_loop(Settings settings);

// Starts the update-check thread on the compiled-in settings; it is never joined.
void start_update_check_thread();

// The offered version, or nullopt when none is pending.
std::optional<std::string> pending_version();

// Downloads, verifies and installs a copy of the pending release. Errors are the command's
// answers: "E_NO_UPDATE", "E_UPDATE_BUSY", "E_UPDATE_FAILED: " and the cause.
[[nodiscard]] dvrl::Result<void> install_pending(const Settings& settings);

// After a successful install: wait for and keep the keystore's locks until the process ends
// (`hold_keystore`: no keystore write is cut short or starts), clear a copied secret, then
// restart.
void finish_install(const std::function<void()>& hold_keystore,
                    const std::function<void()>& clear_clipboard,
                    const std::function<void()>& restart);

}  // namespace updater
