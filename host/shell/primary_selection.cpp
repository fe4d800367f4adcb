#include "shell/primary_selection.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

namespace shell {

namespace {

// Touched only on the GUI thread, where GTK runs.
bool guarded = false;

}  // namespace

void guard_primary(bool on) { guarded = on; }

bool primary_guarded() { return guarded; }

}  // namespace shell

namespace {

using SetWithData = gboolean (*)(GtkClipboard*, const GtkTargetEntry*, guint, GtkClipboardGetFunc,
                                 GtkClipboardClearFunc, gpointer);

SetWithData gtk_set_with_data() {
  static const auto real =
      reinterpret_cast<SetWithData>(dlsym(RTLD_NEXT, "gtk_clipboard_set_with_data"));
  return real;
}

}  // namespace

// The web view offers each selection through this GTK call, which the program's own definition
// stands in front of. While guarded, an offer for PRIMARY is not taken: its clear handler runs at
// once, so the web view drops its copy of the text, and the selection never changes hands.
// Taking PRIMARY and giving it up again would not do: the web view collapses the page's
// selection whenever it loses PRIMARY, so nobody could select in the field.
extern "C" [[gnu::visibility("default")]] gboolean gtk_clipboard_set_with_data(
    GtkClipboard* clipboard, const GtkTargetEntry* targets, guint n_targets,
    GtkClipboardGetFunc get_func, GtkClipboardClearFunc clear_func, gpointer user_data) {
  if (shell::primary_guarded() && clipboard != nullptr &&
      gtk_clipboard_get_selection(clipboard) == GDK_SELECTION_PRIMARY) {
    if (clear_func != nullptr) clear_func(clipboard, user_data);
    return TRUE;
  }
  const SetWithData real = gtk_set_with_data();
  if (real == nullptr) return FALSE;
  return real(clipboard, targets, n_targets, get_func, clear_func, user_data);
}
