// The native dialogs and the clipboard against a real X server (run under xvfb-run); skipped
// when no display can be opened. The test thread is the GUI thread, as in the program; commands
// that run on workers in the program run on a worker here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <iostream>
#include <thread>

#include "gui_loop.h"
#include "keystore_fixture.h"
#include "main/commands.h"
#include "main/config.h"
#include "main/keystore_store.h"
#include "main/secret_clipboard.h"
#include "shell/app.h"
#include "shell/primary_selection.h"

namespace hoststore_test {
namespace {

using namespace std::chrono_literals;

using host_test::pump_until;

// Forces a new thread, so a command that waits for the GUI thread can do so while the test turns
// the loop. Keep the returned future: the destructor of a std::async future blocks until f ends,
// and a blocked GUI thread could never serve f.
template <class F>
auto on_worker(F f) {
  return std::async(std::launch::async, std::move(f));
}

// Takes a worker's result while still turning the loop. A plain get() would block this thread, and
// a worker that needs it for a dialog or the clipboard would never finish.
template <class T>
T pump_for(std::future<T>& f) {
  // A zero wait only asks whether the result is there, so each check returns at once and the loop
  // keeps turning.
  EXPECT_TRUE(pump_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
  return f.get();
}

// Flattens a result into one string to compare: the JSON text of a success, or the bare error. A
// success without a value reads "null", a boolean "true" or "false", and a refusal its code, such
// as "E_CANCELLED".
std::string answer(const host::CommandResult& r) { return r ? r.value().dump() : r.error(); }

// Runs a shell command as a second X client while the GUI thread keeps serving the selection.
std::string second_client(const std::string& command) {
  // The pipe is read on a worker because xclip may be asking this very process for the data. A
  // read on the GUI thread would stop the loop that has to answer, and xclip would hang until its
  // timeout.
  auto out = on_worker([command] {
    std::string text;
    FILE* p = ::popen(command.c_str(), "r");
    // A shell that can't be started gives the empty string, the same as a command that prints
    // nothing.
    if (p == nullptr) return text;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, got);
    ::pclose(p);
    return text;
  });
  return pump_for(out);
}

// An empty answer has several causes: empty text, a target nobody offers, or xclip failing or
// timing out, since its errors are discarded. Tests that expect "" therefore also read the hint
// target or copy known text first.
std::string xclip_out(const std::string& target = "") {
  return second_client("timeout 10 xclip -o -selection clipboard" +
                       (target.empty() ? std::string() : " -t " + target) + " 2>/dev/null");
}

// The text is placed between single quotes in a shell command, so it must not contain one. Both
// output streams go to /dev/null because the xclip left in the background would otherwise hold the
// pipe open, and the read in second_client would not reach its end.
void other_program_copies(const std::string& text) {
  // xclip stays in the background serving the text until another client takes the selection.
  second_client("printf '%s' '" + text + "' | xclip -i -selection clipboard >/dev/null 2>&1");
  // Let GTK see that it lost the selection.
  pump_until([] { return false; }, 200ms);
}

// Returns the last visible window of the type, or null. W must be the C struct that belongs to
// `type`, because the cast is not checked against it. The window stays owned by GTK, so the caller
// must not free it.
template <class W>
W* find_toplevel(GType type) {
  W* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    // GTK lists hidden toplevels too, so visibility is tested to pass over windows that are not on
    // screen.
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = reinterpret_cast<W*>(l->data);
    }
  }
  // Frees the list cells only; the windows in them are borrowed.
  g_list_free(all);
  return found;
}

// Null when no message dialog shows within pump_until's default limit of 10 seconds. The
// assignment inside the condition both stores the dialog and ends the wait.
GtkMessageDialog* wait_for_message_dialog() {
  GtkMessageDialog* d = nullptr;
  pump_until([&] { return (d = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)); });
  return d;
}

// A missing button gives "", so a label check fails with a readable difference instead of passing
// null to GTK.
std::string button_label(GtkMessageDialog* d, int response) {
  GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), response);
  return b != nullptr ? gtk_button_get_label(GTK_BUTTON(b)) : "";
}

// Clicks the real button, so the dialog receives its response the way it would from a user. The
// dialog must have a button for `response`.
void press(GtkMessageDialog* d, int response) {
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), response)));
}

// Gives each test the temporary data directory of TempDataTest and one GTK initialisation for the
// whole suite.
class HostGui : public TempDataTest {
 protected:
  // gtk_init_check reports a missing display by returning false, where gtk_init would end the
  // program. The thread that calls it here goes on to run the tests, which makes it the GUI
  // thread.
  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base fixture is not set up without a display.
    if (!display_) GTEST_SKIP() << "no X display (run under xvfb-run)";
    TempDataTest::SetUp();
  }
  fs::path store() { return root_ / "data" / host::config().identifier; }
  // Lists archive names by tag: "old" matches names that begin "keystore.json.old-", never the
  // live "keystore.json". The store directory must already exist, because directory_iterator
  // throws otherwise.
  std::vector<std::string> archives(const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(store())) {
      const std::string n = e.path().filename();
      if (n.starts_with("keystore.json." + tag + "-")) out.push_back(n);
    }
    return out;
  }
  static inline bool display_ = false;
};

// Saves over a different wallet twice, first cancelled and then accepted. The order matters: the
// cancelled round leaves wallet `a` in place, so the second round has a wallet to replace and
// archives it.
TEST_F(HostGui, ReplaceDialogShowsBothLabelsAndObeysTheButtons) {
  const std::string a = keystore_doc("Q" + digits('a'));
  // The head, middle and tail differ, so the shortened label proves which characters it keeps: the
  // first 11, "Q0123456789", and the last 8, "fedcba98".
  const std::string b = keystore_doc("Q0123456789" + digits('c', 110) + "fedcba98");
  // No dialog has to be answered for this first save, so it can run directly on the GUI thread.
  ASSERT_EQ(answer(host::ks_save(a, "en")), "null");

  struct Case {
    std::optional<std::string> lang;
    int press;
    std::string answer;
    std::size_t archives;
  };
  for (const Case& c : {Case{"en", GTK_RESPONSE_CANCEL, "E_CANCELLED", 0},
                        Case{"vi", GTK_RESPONSE_OK, "null", 1}}) {
    // The lambda refers to `c` and `b`, so the save must be finished before the loop moves on;
    // pump_for below sees to that.
    auto save = on_worker([&] { return answer(host::ks_save(b, c.lang)); });
    GtkMessageDialog* d = wait_for_message_dialog();
    ASSERT_NE(d, nullptr);
    const bool vi = c.lang == "vi";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)),
                 vi ? "Thay ví trên máy này?" : "Replace the wallet on this computer?");
    // g_object_get hands out a copy of the string, which is freed below.
    gchar* text = nullptr;
    GtkMessageType kind;
    g_object_get(d, "text", &text, "message-type", &kind, nullptr);
    EXPECT_THAT(text, ::testing::HasSubstr("Qaaaaaaaaaa\u2026aaaaaaaa"));
    EXPECT_THAT(text, ::testing::HasSubstr("Q0123456789\u2026fedcba98"));
    g_free(text);
    EXPECT_EQ(kind, GTK_MESSAGE_WARNING);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), nullptr);
    EXPECT_EQ(button_label(d, GTK_RESPONSE_OK), vi ? "Thay ví" : "Replace");
    EXPECT_EQ(button_label(d, GTK_RESPONSE_CANCEL), vi ? "Hủy" : "Cancel");
    // A window counts as visible before it is mapped, so the focus is read only once it is really
    // on screen.
    pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(d)); });
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(d)),
              gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL))
        << "the safe answer has the focus";
    press(d, c.press);
    EXPECT_EQ(pump_for(save), c.answer);
    EXPECT_EQ(archives("old").size(), c.archives);
  }
  EXPECT_EQ(read_file(store() / "keystore.json"), b);
}

// Cancelling a removal is a normal answer, "false", unlike a cancelled replacement, which is the
// error "E_CANCELLED". Cancel comes first so that there is still a wallet for the second round to
// remove.
TEST_F(HostGui, RemoveDialogKeepsOrArchives) {
  ASSERT_EQ(answer(host::ks_save(keystore_doc("Q" + digits('e')), std::nullopt)), "null");
  for (const auto& [response, expected] :
       {std::pair{GTK_RESPONSE_CANCEL, "false"}, std::pair{GTK_RESPONSE_OK, "true"}}) {
    auto del = on_worker([] { return answer(host::ks_delete("en")); });
    GtkMessageDialog* d = wait_for_message_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Remove wallet from this computer?");
    EXPECT_EQ(button_label(d, GTK_RESPONSE_OK), "Remove");
    press(d, response);
    EXPECT_EQ(pump_for(del), expected);
  }
  // With no keystore stored, loading succeeds with null. The single archive comes from the
  // accepted round.
  EXPECT_EQ(answer(host::ks_load()), "null");
  EXPECT_EQ(archives("removed").size(), 1u);
}

// The proposed name "../my wallet.json" must arrive as "mywallet.json": the parent step and the
// space are gone, so the suggestion cannot point outside the chosen folder.
TEST_F(HostGui, SaveDialogOffersCleanedNameAndWritesTheFile) {
  const std::string doc = keystore_doc("Q" + digits('f'));
  const fs::path folder = root_ / "backups";
  fs::create_directories(folder);
  for (const bool accept : {false, true}) {
    auto save = on_worker([&] { return answer(host::save_backup(doc, "../my wallet.json")); });
    GtkFileChooserDialog* d = nullptr;
    ASSERT_TRUE(pump_until(
        [&] { return (d = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "mywallet.json");
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    // The list belongs to the caller but its filters belong to the chooser, so only the list is
    // freed.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Keystore (JSON)");
    g_slist_free(filters);
    if (accept) {
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      // The chooser loads a folder asynchronously. A condition that is never true turns the loop
      // for the full 300 ms, giving the change time to settle before the dialog is answered.
      pump_until([] { return false; }, 300ms);
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    } else {
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    }
    EXPECT_EQ(pump_for(save), accept ? "true" : "false");
  }
  EXPECT_EQ(read_file(folder / "mywallet.json"), doc);
}

// Copies run directly on the GUI thread and clears run on a worker, because a clear waits for the
// GUI thread to do its part. xclip then reads the outcome as a separate client.
TEST_F(HostGui, ClipboardMarksSecretAndTakesBackOnlyItsOwn) {
  ASSERT_EQ(answer(host::copy_secret("alpha beta gamma")), "null");
  // TARGETS is the X selection's own list of the formats on offer.
  const std::string targets = xclip_out("TARGETS");
  EXPECT_THAT(targets, ::testing::HasSubstr("x-kde-passwordManagerHint"));
  EXPECT_THAT(targets, ::testing::HasSubstr("UTF8_STRING"));
  EXPECT_EQ(xclip_out("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(xclip_out(), "alpha beta gamma");

  // Unchanged since the copy: the clear leaves the empty text, still marked.
  auto clear = on_worker([] { return answer(host::clear_secret()); });
  EXPECT_EQ(pump_for(clear), "null");
  EXPECT_EQ(xclip_out(), "");
  EXPECT_EQ(xclip_out("x-kde-passwordManagerHint"), "secret");

  // Another program copied something else: left alone.
  ASSERT_EQ(answer(host::copy_secret("alpha beta gamma")), "null");
  other_program_copies("shopping list");
  clear = on_worker([] { return answer(host::clear_secret()); });
  EXPECT_EQ(pump_for(clear), "null");
  EXPECT_EQ(xclip_out(), "shopping list");

  // Another program copied the very same text: the content matches, so it is emptied.
  ASSERT_EQ(answer(host::copy_secret("delta epsilon")), "null");
  other_program_copies("delta epsilon");
  clear = on_worker([] { return answer(host::clear_secret()); });
  EXPECT_EQ(pump_for(clear), "null");
  EXPECT_EQ(xclip_out(), "");

  // The exit hook on the GUI thread, after a copy.
  ASSERT_EQ(answer(host::copy_secret("zeta eta")), "null");
  EXPECT_TRUE(host::clear_clipboard_if_ours());
  EXPECT_EQ(xclip_out(), "");
}

// What a second client reads from PRIMARY; "-" when nobody offers it.
std::string primary_out() {
  // A failing xclip prints "-" instead, which keeps "no owner" apart from an owner that offers
  // empty text.
  return second_client("timeout 10 xclip -o -selection primary 2>/dev/null || printf -");
}

// An offer for PRIMARY made the way the web view makes it, whose clear handler is counted.
bool offer_primary(const char* text, int* cleared) {
  // Allocated for each offer and freed by the clear handler. Both pointers are borrowed, so the
  // text and the counter must outlive the offer.
  struct Offer {
    const char* text;
    int* cleared;
  };
  static const GtkTargetEntry target{const_cast<char*>("UTF8_STRING"), 0, 0};
  // The first handler runs only when some client asks for the text; the second runs when the offer
  // is replaced or cleared.
  return gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_PRIMARY), &target, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer p) {
        gtk_selection_data_set_text(data, static_cast<Offer*>(p)->text, -1);
      },
      [](GtkClipboard*, gpointer p) {
        auto* offer = static_cast<Offer*>(p);
        ++*offer->cleared;
        delete offer;
      },
      new Offer{text, cleared});
}

// The counter follows each offer to its end. The guarded offer is dropped at once (1), the first
// goes when a later one replaces it (2), and the last goes with the explicit clear (3).
TEST_F(HostGui, GuardedPrimaryTakesNoOfferAndDropsItsText) {
  int cleared = 0;
  ASSERT_EQ(answer(host::guard_primary(false)), "null");
  ASSERT_TRUE(offer_primary("page text", &cleared));
  EXPECT_EQ(primary_out(), "page text");

  ASSERT_EQ(answer(host::guard_primary(true)), "null");
  EXPECT_TRUE(offer_primary("alpha beta gamma", &cleared)) << "the offer counts as made";
  EXPECT_EQ(cleared, 1) << "its text is dropped at once";
  EXPECT_EQ(primary_out(), "page text") << "PRIMARY never changed hands";
  // The secret clipboard is another selection, and stays in use.
  ASSERT_EQ(answer(host::copy_secret("delta epsilon")), "null");
  EXPECT_EQ(xclip_out(), "delta epsilon");

  ASSERT_EQ(answer(host::guard_primary(false)), "null");
  ASSERT_TRUE(offer_primary("more page text", &cleared));
  EXPECT_EQ(cleared, 2) << "the first offer, replaced";
  EXPECT_EQ(primary_out(), "more page text");
  // Besides completing the count, this ends the last offer while `cleared` still exists; its
  // handler would otherwise write to a dead local variable.
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_PRIMARY));
  EXPECT_EQ(cleared, 3);
}

TEST_F(HostGui, CopiesOnTheGuiThreadNeverDeadlockWithWorkers) {
  // Workers clear, save and delete while the GUI thread copies: a clear holds the clipboard lock
  // while it waits for the GUI thread, and a copy on the GUI thread waits for that lock.
  std::atomic<bool> stop{false};
  // Shared by all workers: each call takes the next number, and its remainder by 3 selects clear,
  // delete or save, so the commands stay mixed whatever the timing.
  std::atomic<int> worker_calls{0};
  std::vector<std::future<void>> workers;
  for (int t = 0; t < 4; ++t) {
    workers.push_back(on_worker([&, t] {
      // Each worker saves a different wallet, '1' to '4', so their saves meet one another's
      // wallets and can raise the replace dialog.
      const std::string doc = keystore_doc("Q" + digits(static_cast<char>('1' + t)));
      while (!stop) {
        switch (worker_calls++ % 3) {
          case 0:
            EXPECT_EQ(answer(host::clear_secret()), "null");
            break;
          // Results of deletes and saves are ignored, since they depend on which worker got there
          // first.
          case 1:
            (void)host::ks_delete("en");
            break;
          default:
            (void)host::ks_save(doc, "en");
        }
      }
    }));
  }
  int copies = 0;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_EQ(answer(host::copy_secret("phrase " + std::to_string(copies++))), "null");
    // Keep the loop alive for dialogs: answer any that appear.
    if (auto* d = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG))
      press(d, GTK_RESPONSE_OK);
    // One non-blocking turn after each copy lets requests from the workers reach the GUI thread
    // without delaying the next copy.
    g_main_context_iteration(nullptr, FALSE);
  }
  stop = true;
  for (auto& w : workers) {
    // A worker looks at `stop` only between commands and may still be waiting for a dialog, so the
    // loop keeps turning and pressing OK until each one has ended.
    EXPECT_TRUE(pump_until([&] {
      if (auto* d = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG))
        press(d, GTK_RESPONSE_OK);
      return w.wait_for(0s) == std::future_status::ready;
    }));
  }
  std::cout << "[ figures  ] " << copies << " copies on the GUI thread against " << worker_calls
            << " worker commands in 3 s\n";
  // The number of copies depends on the machine, so only progress is required. A deadlock would
  // show as a copy that never returns or a worker that misses the limit above.
  EXPECT_GT(copies, 0);
}

// Checks both results of drop_navigation_items: the menu it edits in place, and the returned flag,
// which is false when nothing is left to show.
TEST_F(HostGui, ContextMenuKeepsEveryItemButNavigation) {
  // Stands for a separator in the tables; no stock action used here has a negative value.
  constexpr int kSeparator = -1;
  const int back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK;
  const int forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD;
  const int stop = WEBKIT_CONTEXT_MENU_ACTION_STOP;
  const int reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
  const int cut = WEBKIT_CONTEXT_MENU_ACTION_CUT;
  const int copy = WEBKIT_CONTEXT_MENU_ACTION_COPY;
  const int paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE;
  const int all = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
  const int link = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW;
  struct Case {
    std::vector<int> menu;
    std::vector<int> left;
  };
  // Separators must still divide something. In {copy, separator, back, separator, paste} removing
  // `back` leaves two in a row, which become one; in {link, separator, reload, separator} both end
  // up trailing and go.
  const std::vector<Case> cases = {
      {{back, forward, stop, reload}, {}},
      {{back, forward, reload, kSeparator, copy}, {copy}},
      {{cut, copy, paste, kSeparator, all}, {cut, copy, paste, kSeparator, all}},
      {{copy, kSeparator, reload}, {copy}},
      {{copy, kSeparator, back, kSeparator, paste}, {copy, kSeparator, paste}},
      {{link, kSeparator, reload, kSeparator}, {link}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (const int a : c.menu) {
      webkit_context_menu_append(menu, a == kSeparator
                                           ? webkit_context_menu_item_new_separator()
                                           : webkit_context_menu_item_new_from_stock_action(
                                                 static_cast<WebKitContextMenuAction>(a)));
    }
    const bool shown = shell::drop_navigation_items(menu);
    std::vector<int> left;
    // The list belongs to the menu, so it is walked but not freed.
    for (GList* i = webkit_context_menu_get_items(menu); i != nullptr; i = i->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(i->data);
      left.push_back(webkit_context_menu_item_is_separator(item)
                         ? kSeparator
                         : static_cast<int>(webkit_context_menu_item_get_stock_action(item)));
    }
    EXPECT_EQ(left, c.left) << testing::PrintToString(c.menu);
    EXPECT_EQ(shown, !c.left.empty()) << testing::PrintToString(c.menu);
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace hoststore_test
