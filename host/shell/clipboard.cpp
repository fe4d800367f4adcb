#include "shell/clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/gui_call.h"

namespace shell {

namespace {

constexpr guint kTextInfo = 0;
constexpr guint kHintInfo = 1;
// How long a worker waits for the GUI thread to take up a short clipboard step.
constexpr std::chrono::milliseconds kGuiStartTimeout{4000};

// What this process offers while it owns the selection. Touched only on the GUI thread.
struct Offer {
  std::string text;
  std::string hint;
  ~Offer() { sodium_memzero(text.data(), text.size()); }
};

Offer* current_offer = nullptr;

void serve_offer(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user_data) {
  const auto* offer = static_cast<const Offer*>(user_data);
  if (info == kHintInfo) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(offer->hint.data()),
                           static_cast<gint>(offer->hint.size()));
  } else {
    gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
  }
}

void drop_offer(GtkClipboard*, gpointer user_data) {
  auto* offer = static_cast<Offer*>(user_data);
  if (current_offer == offer) current_offer = nullptr;
  delete offer;
}

GtkClipboard* gtk_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// Runs on the GUI thread.
bool set_on_gui(std::string_view text, std::string_view hint_target, std::string_view hint_value) {
  GtkClipboard* clipboard = gtk_clipboard();
  if (clipboard == nullptr) return false;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern(std::string(hint_target).c_str(), FALSE), 0, kHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* offer = new Offer{std::string(text), std::string(hint_value)};
  const bool ok = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                              serve_offer, drop_offer, offer);
  gtk_target_table_free(targets, count);
  if (!ok) {
    delete offer;
    return false;
  }
  current_offer = offer;
  return true;
}

// One read, shared with GTK's callback, which may come after the reader has given up.
struct Read {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> text;
  ~Read() {
    if (text) sodium_memzero(text->data(), text->size());
  }
};

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
  auto* holder = static_cast<std::shared_ptr<Read>*>(user_data);
  std::shared_ptr<Read> read = std::move(*holder);
  delete holder;
  const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
  {
    std::lock_guard lock(read->m);
    if (length >= 0) {
      const guchar* bytes = gtk_selection_data_get_data(data);
      read->text.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    read->done = true;
  }
  read->cv.notify_all();
}

// Whether this process still owns the selection. The offer alone can be stale: another program
// may have taken the selection before its notice has been handled here, so on X11 the server is
// asked.
bool own_offer_is_current(GtkClipboard* clipboard) {
  if (current_offer == nullptr) return false;
  GdkDisplay* display = gtk_clipboard_get_display(clipboard);
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  return gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
}

// Runs on the GUI thread: answers from the own copy, or starts a request to the owner.
void start_read_on_gui(const std::shared_ptr<Read>& read) {
  GtkClipboard* clipboard = gtk_clipboard();
  std::unique_lock lock(read->m);
  if (clipboard == nullptr) {
    read->done = true;
    return;
  }
  if (own_offer_is_current(clipboard)) {
    read->text = current_offer->text;
    read->done = true;
    return;
  }
  lock.unlock();
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"),
                                 on_contents, new std::shared_ptr<Read>(read));
}

}  // namespace

std::unique_ptr<Clipboard> Clipboard::open() {
  bool available = false;
  if (!call_on_gui([&] { available = gtk_clipboard() != nullptr; }, kGuiStartTimeout)) {
    return nullptr;
  }
  if (!available) return nullptr;
  return std::unique_ptr<Clipboard>(new Clipboard());
}

bool Clipboard::set_text(std::string_view text, std::string_view hint_target,
                         std::string_view hint_value) {
  bool ok = false;
  if (!call_on_gui([&] { ok = set_on_gui(text, hint_target, hint_value); }, kGuiStartTimeout)) {
    return false;
  }
  return ok;
}

std::optional<std::string> Clipboard::read_text(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto read = std::make_shared<Read>();
  if (!call_on_gui([&] { start_read_on_gui(read); }, timeout)) return std::nullopt;

  std::unique_lock lock(read->m);
  if (on_gui_thread()) {
    // The owner's answer arrives through the GUI thread's own event loop.
    while (!read->done && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      if (!g_main_context_iteration(nullptr, FALSE)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      lock.lock();
    }
  } else {
    read->cv.wait_until(lock, deadline, [&] { return read->done; });
  }
  if (!read->done) return std::nullopt;
  // A copy: the read's own text is wiped with it, where a moved-from short string would keep
  // its bytes.
  return read->text;
}

}  // namespace shell
