#include "updater/update_service.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "updater/http.h"
#include "updater/install.h"
#include "updater/semver.h"

namespace updater {

std::atomic<bool> UPDATE_INSTALLING{false};
PendingUpdate PENDING_UPDATE;

dvrl::Result<void> check_for_update(const Settings& settings) {
  CheckOutcome out = check(settings);
  std::optional<UpdateRecord> next;
  switch (out.kind) {
    case CheckOutcome::Kind::kError:
      return dvrl::Err(out.error);
    case CheckOutcome::Kind::kNoUpdate:
    case CheckOutcome::Kind::kPlatformNotFound:
      // `next` stays empty, so an offer from an earlier check is withdrawn.
      break;
    case CheckOutcome::Kind::kUpdate:
      // The page is only ever handed plain three-group versions.
      if (!is_plain_version(out.record->version)) return dvrl::Err("bad version");
      next = std::move(out.record);
      break;
  }
  // Locked only after the check has ended, so readers of the record never wait for a running one.
  std::lock_guard lock(PENDING_UPDATE.mutex);
  PENDING_UPDATE.record = std::move(next);
  return {};
}

void run_scheduled_check(const Settings& settings) {
  if (UPDATE_INSTALLING.load()) return;
  // A check cut short by the end of the program is no failure to report.
  if (auto r = check_for_update(settings); !r && !transfers_ended()) {
    std::string line = "updater: " + r.error() + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

void update_check_loop(Settings settings) {
  // What a killed run left in staging goes before this run could stage anything itself; here,
  // since the folders may hold up to a gigabyte each and the GUI thread must not wait on that.
  remove_abandoned_staging(settings);
  std::this_thread::sleep_for(std::chrono::seconds(kFirstCheckDelaySeconds));
  for (;;) {
    run_scheduled_check(settings);
    std::this_thread::sleep_for(std::chrono::seconds(kCheckIntervalSeconds));
  }
}

std::optional<std::string> pending_version() {
  std::lock_guard lock(PENDING_UPDATE.mutex);
  if (!PENDING_UPDATE.record) return std::nullopt;
  return PENDING_UPDATE.record->version;
}

dvrl::Result<void> install_pending(const Settings& settings) {
  std::optional<UpdateRecord> copy;
  {
    std::lock_guard lock(PENDING_UPDATE.mutex);
    // Installing from a copy frees the mutex for the long part, and a check that ends meanwhile
    // cannot swap the release under it.
    copy = PENDING_UPDATE.record;
  }
  if (!copy) return dvrl::Err("E_NO_UPDATE");
  // One atomic step tests and sets the flag, so of two simultaneous callers just one goes on.
  if (UPDATE_INSTALLING.exchange(true)) return dvrl::Err("E_UPDATE_BUSY");
  // Declared after the busy return, so a refused caller cannot clear the flag that the running
  // installation holds. It also clears on failure.
  struct Clear {
    ~Clear() { UPDATE_INSTALLING.store(false); }
  } clear_flag;
  dvrl::Result<void> r = download_and_install(settings, *copy);
  if (!r) return dvrl::Err("E_UPDATE_FAILED: " + r.error());
  return {};
}

void finish_install(const std::function<void()>& hold_keystore,
                    const std::function<void()>& clear_clipboard,
                    const std::function<void()>& restart) {
  hold_keystore();
  clear_clipboard();
  restart();
}

}  // namespace updater
