#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/gui_call.h"

namespace shell {

namespace {

// The answer of a dialog shown without a nested loop; fulfilled once from its response.
template <class T>
struct Pending {
  std::promise<T> answer;
};

void on_confirm_response(GtkDialog* dialog, gint response, gpointer user_data) {
  auto* pending = static_cast<Pending<bool>*>(user_data);
  pending->answer.set_value(response == GTK_RESPONSE_OK);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

using SaveAnswer = dvrl::Result<std::optional<std::filesystem::path>>;

void on_save_response(GtkDialog* dialog, gint response, gpointer user_data) {
  auto* pending = static_cast<Pending<SaveAnswer>*>(user_data);
  SaveAnswer answer{std::optional<std::filesystem::path>()};
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) {
      answer = std::optional<std::filesystem::path>(path);
    } else {
      answer = dvrl::Err("the chosen file is not a local file path");
    }
    g_free(path);
    if (file != nullptr) g_object_unref(file);
  }
  pending->answer.set_value(std::move(answer));
  delete pending;
  // Destroyed after the response has run its course: the chooser may still be loading a folder.
  gtk_widget_hide(GTK_WIDGET(dialog));
  g_idle_add(
      [](gpointer widget) {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      dialog);
}

// Shows a dialog made by `make` on the GUI thread and waits for its answer on this thread.
template <class T>
T ask(const std::function<GtkWidget*()>& make, GCallback on_response) {
  auto* pending = new Pending<T>();
  std::future<T> answer = pending->answer.get_future();
  call_on_gui([&] {
    GtkWidget* dialog = make();
    g_signal_connect(dialog, "response", on_response, pending);
    gtk_widget_show_all(dialog);
  });
  if (on_gui_thread()) {
    // Only a caller on the GUI thread itself gets here before the answer; serve the loop.
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  return answer.get();
}

}  // namespace

bool confirm_dialog(const std::string& title, const std::string& message,
                    const std::string& ok_label, const std::string& cancel_label) {
  return ask<bool>(
      [&] {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                   GTK_BUTTONS_NONE, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
        // An accidental Enter keeps the wallet: the safe answer is the default.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return dialog;
      },
      G_CALLBACK(on_confirm_response));
}

dvrl::Result<std::optional<std::filesystem::path>> save_file_dialog(
    const std::string& suggested_name, const SaveFilter& filter) {
  return ask<SaveAnswer>(
      [&] {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
        GtkFileFilter* only = gtk_file_filter_new();
        gtk_file_filter_set_name(only, filter.name.c_str());
        gtk_file_filter_add_pattern(only, ("*." + filter.extension).c_str());
        gtk_file_chooser_add_filter(chooser, only);
        return dialog;
      },
      G_CALLBACK(on_save_response));
}

}  // namespace shell
