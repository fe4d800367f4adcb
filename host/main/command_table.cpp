// The product's command table. Kept apart from the dispatcher so that its tests link without the
// bodies.
#include "main/dispatcher.h"
#include "shell/worker_pool.h"

namespace host {

const CommandBodies& command_bodies() {
  static const CommandBodies bodies{
      .ks_load = ks_load,
      .ks_save = ks_save,
      .ks_delete = ks_delete,
      .save_backup = save_backup,
      .copy_secret = copy_secret,
      .clear_secret = clear_secret,
      .guard_primary = guard_primary,
      .update_available = update_available,
      .update_install = update_install,
  };
  return bodies;
}

bool dispatch_command(shell::Invoke invoke) {
  return dispatch(command_bodies(), Spawners{shell::spawn, shell::spawn_urgent}, std::move(invoke));
}

bool invoke_handler(shell::App&, shell::Invoke invoke) {
  return dispatch_command(std::move(invoke));
}

}  // namespace host
