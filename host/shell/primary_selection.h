// The X11 PRIMARY selection of this process. The web view offers every selection the user makes
// as PRIMARY, which carries no secret mark and is never cleared; while the page shows a field
// where a secret is typed in the clear, the guard keeps the web view from offering any. It goes
// by which selection is offered, never by what it holds.
#pragma once

namespace shell {

// GUI thread only.
void guard_primary(bool on);

[[nodiscard]] bool primary_guarded();

}  // namespace shell
