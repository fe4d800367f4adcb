// Restarting the program, as an installed update needs it.
#pragma once

namespace shell {

// Asks the running application to end its run loop (so that the exit hook runs exactly as on a
// normal exit) and then to start the program anew in place of this process. Callable from any
// thread; it returns at once and the restart happens on the GUI thread. Called again before the
// loop has ended, it changes nothing. Without a running application the program is started anew
// at once.
void restart();

// True once restart() was called; the process will be replaced when its run loop ends.
bool restart_requested();

}  // namespace shell
