// The command dispatcher: matches the nine host commands, reads their arguments and runs each
// inline on the GUI thread or as a background task; every command sends one answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "main/commands.h"
#include "shell/app.h"
#include "shell/ipc.h"

namespace host {

// The bodies the dispatcher calls. An empty member is a command that is not in the table.
struct CommandBodies {
  std::function<CommandResult()> ks_load;
  std::function<CommandResult(const std::string&, const std::optional<std::string>&)> ks_save;
  std::function<CommandResult(const std::optional<std::string>&)> ks_delete;
  std::function<CommandResult(const std::string&, const std::string&)> save_backup;
  std::function<CommandResult(const std::string&)> copy_secret;
  std::function<CommandResult()> clear_secret;
  std::function<CommandResult(bool)> guard_primary;
  std::function<CommandResult()> update_available;
  std::function<std::optional<CommandResult>()> update_install;  // none: the program restarts
};

// The product's bodies (host/main/commands.h).
const CommandBodies& command_bodies();

using Spawn = std::function<void(std::function<void()>)>;

// Where background commands run. clear_secret goes to `urgent`, which nothing that may wait for
// a person or a lock shares, so a copied phrase leaves the clipboard on time even while every
// other worker waits in a dialog or for the keystore lock.
struct Spawners {
  Spawn waiting;
  Spawn urgent;
};

// Answers true when the name is one of the table's commands; the answer then goes through the
// command's reply, at once for inline commands, from a task started with a spawner for the
// others.
bool dispatch(const CommandBodies& bodies, const Spawners& spawners, shell::Invoke invoke);
// The same with one spawner for every background command.
bool dispatch(const CommandBodies& bodies, const Spawn& spawn, shell::Invoke invoke);

// Dispatch over the product's bodies and the shell's worker pools.
bool dispatch_command(shell::Invoke invoke);

// The shell's command handler: dispatch_command.
bool invoke_handler(shell::App& app, shell::Invoke invoke);

}  // namespace host
