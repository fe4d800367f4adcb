// The bodies of the nine page commands. The dispatcher reads the arguments and picks the thread;
// each body answers a JSON value or an error text.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dvrl/result.h"

namespace host {

using Json = nlohmann::json;
using CommandResult = dvrl::Result<Json>;

// Keystore store and backup (keystore_commands.cpp). ks_load runs on the GUI thread; the others
// run on a worker and may block on a native dialog.
CommandResult ks_load();
CommandResult ks_save(const std::string& json, const std::optional<std::string>& lang);
CommandResult ks_delete(const std::optional<std::string>& lang);
CommandResult save_backup(const std::string& json, const std::string& name);

// Secret clipboard (secret_clipboard.cpp). copy_secret runs on the GUI thread.
CommandResult copy_secret(const std::string& text);
CommandResult clear_secret();
// While on, the web view offers no selection as X11 PRIMARY: the page turns it on while it shows
// the field where a recovery phrase is typed. Runs on the GUI thread.
CommandResult guard_primary(bool on);

// Updates (host/updater). update_available runs on the GUI thread. update_install answers
// nothing on success, because the program restarts.
CommandResult update_available();
std::optional<CommandResult> update_install();

}  // namespace host
