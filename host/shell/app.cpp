#include "shell/app.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "shell/asset_scheme.h"
#include "shell/gui_call.h"
#include "shell/restart.h"

namespace shell {
namespace {

// The name of the page's message handler; the page reaches it only through the bridge script.
constexpr char kIpcHandler[] = "dvrl";

// What a restart needs, kept from the start of the process: the program file may be replaced
// by an update before the restart, and /proc/self/exe then names a deleted file.
struct ProcessInfo {
  std::vector<std::string> argv;
  std::string exe;
  bool appimage = false;  // the context's restart_appimage
};
ProcessInfo& process() {
  static ProcessInfo p;
  return p;
}

std::atomic<App*> g_running{nullptr};
std::atomic<bool> g_restart{false};

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

void exec_self() {
  // An AppImage runs from a mount that ends with this process; start the image file itself.
  const char* appimage = process().appimage ? std::getenv("APPIMAGE") : nullptr;
  const std::string path = appimage && *appimage ? std::string(appimage) : process().exe;
  std::vector<char*> args;
  for (auto& a : process().argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  std::fprintf(stderr, "cannot restart %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

bool restart_requested() { return g_restart.load(); }

void restart() {
  if (g_restart.exchange(true)) return;
  if (App* app = g_running.load()) {
    app->exit();
  } else {
    exec_self();
  }
}

// --- builder ---------------------------------------------------------------------------------

struct Builder::Parts {
  std::vector<std::string> args;
  std::string ipc_key;
  bool guard = false;
  SecondInstanceHook second;
  std::vector<std::pair<std::string, ServiceInit>> services;
  CommandHandler handler;
  SetupHook setup;
};

Builder::Builder(int argc, char** argv) : parts_(std::make_shared<Parts>()) {
  parts_->args.assign(argv, argv + argc);
  process().argv = parts_->args;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  process().exe = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : parts_->args.at(0);
  auto key = make_ipc_key();
  if (!key) fatal("cannot read the system's random source for the page IPC key");
  parts_->ipc_key = *key;
}

Builder& Builder::single_instance(SecondInstanceHook hook) {
  parts_->guard = true;
  parts_->second = std::move(hook);
  return *this;
}

Builder& Builder::service(std::string name, ServiceInit init) {
  parts_->services.emplace_back(std::move(name), std::move(init));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

// --- application state -------------------------------------------------------------------------

struct WindowState {
  App::Impl* impl = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  NavigationHandler on_navigate;
  NewWindowHandler on_new_window;
  std::string start_uri;
  int commits = 0;          // loads committed in the view
  int ends_since_load = 0;  // web processes that ended since a load last finished
};

struct App::Impl {
  App* self = nullptr;
  Context ctx;
  std::shared_ptr<Builder::Parts> parts;
  GtkApplication* gapp = nullptr;
  WebKitWebContext* web = nullptr;
  std::map<std::string, std::unique_ptr<WindowState>> windows;
  bool ready = false;
  bool automation_view_given = false;
  RunEventHook hook;

  void emit(RunEvent e) {
    if (hook) hook(*self, e);
  }
};

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

App::~App() {
  impl_->windows.clear();
  if (impl_->web) g_object_unref(impl_->web);
  if (impl_->gapp) g_object_unref(impl_->gapp);
}

const Context& App::context() const { return impl_->ctx; }

// --- page IPC --------------------------------------------------------------------------------

namespace {

// WebKit's reply object and the script context the answer is made in; released on the GUI
// thread, wherever the last copy of the command's reply goes.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    auto* r = reply;
    auto* c = js;
    post_to_gui([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  void answer(const Answer& a) const {
    if (a.ok()) {
      const std::string text = a.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      JSCValue* v = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(reply, a.error().c_str());
    }
  }
};

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  App::Impl& impl = *w->impl;
  std::optional<PageMessage> msg;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    msg = parse_page_message(text, impl.parts->ipc_key);
    g_free(text);
  }
  if (!msg) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  // The allow-list, before any handler sees the command.
  const char* uri = webkit_web_view_get_uri(w->view);
  const auto page = parse_url(uri ? uri : "");
  if (!page || !command_allowed(impl.ctx.capability, w->label, *page, msg->command)) {
    webkit_script_message_reply_return_error_message(reply, refusal_text(msg->command).c_str());
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply channel(
      [pending](Answer a) { post_to_gui([pending, a = std::move(a)] { pending->answer(a); }); });
  const std::string command = msg->command;
  const bool handled =
      impl.parts->handler &&
      impl.parts->handler(*impl.self, Invoke{command, std::move(msg->args), w->label, channel});
  if (!handled) channel.send(dvrl::Err(not_found_text(command)));
  return TRUE;
}

// --- window policies ----------------------------------------------------------------------------

std::optional<Url> action_url(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? parse_url(uri) : std::nullopt;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  const auto url = action_url(webkit_navigation_policy_decision_get_navigation_action(nav));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url && w->on_navigate(*url)) {
    webkit_policy_decision_use(decision);
  } else {
    // A link with a new-window target arrives here; a script's window.open goes to "create".
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && url) w->on_new_window(*url);
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  if (const auto url = action_url(action)) w->on_new_window(*url);
  return nullptr;  // never a second window
}

// The page cleans up after itself (its lock, its clipboard timer) only along its own paths; going
// back, forward or reloading from the menu would replace it without them.
bool is_navigation(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool drop_navigation_items(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;  // a separator is kept only between two items
  WebKitContextMenuItem* separator = nullptr;
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || separator != nullptr) {
        webkit_context_menu_remove(menu, item);
      } else {
        separator = item;
      }
    } else if (is_navigation(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    } else {
      after_item = true;
      separator = nullptr;
    }
  }
  if (separator != nullptr) webkit_context_menu_remove(menu, separator);
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) > 0;
}

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return drop_navigation_items(menu) ? FALSE : TRUE;  // no empty menu
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  if (event == WEBKIT_LOAD_FINISHED) w->ends_since_load = 0;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Whatever the old document meant to take back when it went (a secret on the clipboard) it no
  // longer can.
  if (++w->commits > 1) w->impl->emit(RunEvent::kPageReplaced);
}

// A page whose web process keeps ending before it has loaded is not started again and again.
constexpr int kPageRestarts = 2;

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  w->impl->emit(RunEvent::kPageReplaced);
  if (++w->ends_since_load > kPageRestarts) return;
  // Back at its start screen, outside the signal of the process that went.
  post_to_gui([impl = w->impl, label = w->label] {
    const auto it = impl->windows.find(label);
    if (it != impl->windows.end()) {
      webkit_web_view_load_uri(it->second->view, it->second->start_uri.c_str());
    }
  });
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // The driver's first browsing context is the main window; it gets no other.
  if (impl->automation_view_given || impl->windows.empty()) return nullptr;
  impl->automation_view_given = true;
  return impl->windows.begin()->second->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->ctx.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), impl);
}

// The one web context of the application, with every security-relevant setting in one place.
WebKitWebContext* make_web_context(App::Impl& impl) {
  const std::string data =
      std::string(g_get_user_data_dir()) + "/" + impl.ctx.identifier + "/webview";
  const std::string cache =
      std::string(g_get_user_cache_dir()) + "/" + impl.ctx.identifier + "/webview";
  // The page's local storage lives in a per-user directory of its own.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // Do not ignore TLS errors.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  // Every asset is embedded, so an HTTP cache only ever holds the wallet server's answers, and a
  // held answer (or a 301) would stand in for the server, across restarts: none is kept.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_object_unref(manager);
  register_asset_scheme(web, impl.ctx.assets, impl.ctx.csp);
  if (impl.ctx.automation) {
    // Test builds only: lets WebKitWebDriver drive the window.
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
  return web;
}

WebKitSettings* make_view_settings() {
  WebKitSettings* s = webkit_settings_new();
  // No inspector in the window: it would reach into the page that talks to the signing core.
  webkit_settings_set_enable_developer_extras(s, FALSE);
  // New windows only ever come from the new-window policy, which refuses them.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  // The page never needs the file system.
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  return s;
}

}  // namespace

// --- windows -----------------------------------------------------------------------------------

dvrl::Result<void> App::build_window(const WindowConfig& config, NavigationHandler on_navigate,
                                     NewWindowHandler on_new_window) {
  Impl& impl = *impl_;
  if (config.label.empty()) return dvrl::Err("a window needs a label");
  if (impl.windows.count(config.label)) {
    return dvrl::Err("a window labelled " + config.label + " already exists");
  }
  if (config.url.empty() || config.url.find(':') != std::string::npos) {
    return dvrl::Err("window " + config.label + ": its url must be a path of the embedded assets");
  }
  if (config.width <= 0 || config.height <= 0 || config.min_width < 0 || config.min_height < 0) {
    return dvrl::Err("window " + config.label + ": invalid size");
  }
  auto w = std::make_unique<WindowState>();
  w->impl = impl_.get();
  w->label = config.label;
  w->on_navigate =
      on_navigate ? std::move(on_navigate) : [](const Url& u) { return is_asset_origin(u); };
  w->on_new_window = on_new_window ? std::move(on_new_window) : [](const Url&) {};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge = bridge_script(kIpcHandler, impl.parts->ipc_key);
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandler,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::dvrl", G_CALLBACK(on_page_message),
                   w.get());

  WebKitSettings* settings = make_view_settings();
  w->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", impl.ctx.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  // What earlier releases left in the HTTP cache folder goes.
  webkit_website_data_manager_clear(
      webkit_web_view_get_website_data_manager(w->view),
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                          WEBKIT_WEBSITE_DATA_MEMORY_CACHE),
      0, nullptr,
      [](GObject* m, GAsyncResult* r, gpointer) {
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(m), r, nullptr);
      },
      nullptr);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   w.get());

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  if (impl.ctx.automation) {
    // The driver ends its session by closing the browsing context.
    g_signal_connect_swapped(w->view, "close", G_CALLBACK(gtk_widget_destroy), w->window);
  }
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* state = static_cast<WindowState*>(data);
                     // The view may outlive its window (the driver holds it): cut it loose first.
                     g_signal_handlers_disconnect_by_data(
                         webkit_web_view_get_user_content_manager(state->view), state);
                     g_signal_handlers_disconnect_by_data(state->view, state);
                     state->impl->windows.erase(state->label);  // deletes state
                   }),
                   w.get());
  gtk_application_add_window(impl.gapp, win);

  w->start_uri = std::string(kAssetScheme) + "://" + std::string(kAssetHost) + "/" +
                 (config.url.front() == '/' ? config.url.substr(1) : config.url);
  webkit_web_view_load_uri(w->view, w->start_uri.c_str());
  gtk_widget_show_all(w->window);
  impl.windows.emplace(config.label, std::move(w));
  return {};
}

bool App::has_window(const std::string& label) const { return impl_->windows.count(label) > 0; }

void App::unminimize(const std::string& label) {
  post_to_gui([impl = impl_.get(), label] {
    const auto it = impl->windows.find(label);
    if (it != impl->windows.end()) gtk_window_deiconify(GTK_WINDOW(it->second->window));
  });
}

void App::set_focus(const std::string& label) {
  post_to_gui([impl = impl_.get(), label] {
    const auto it = impl->windows.find(label);
    if (it != impl->windows.end()) gtk_window_present(GTK_WINDOW(it->second->window));
  });
}

void App::exit() {
  post_to_gui([impl = impl_.get()] {
    impl->emit(RunEvent::kExitRequested);
    g_application_quit(G_APPLICATION(impl->gapp));
  });
}

// --- start and run loop
// ---------------------------------------------------------------------------

namespace {

// The primary's own start is the first local command line; every later one comes from a second
// start through the bus.
int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!impl->ready) {
    impl->ready = true;
    impl->web = make_web_context(*impl);
    for (const auto& w : impl->ctx.windows) {
      if (!w.create) continue;
      if (auto r = impl->self->build_window(w, {}, {}); !r) {
        fatal("Failed to setup app: " + r.error());
      }
    }
    if (impl->parts->setup) {
      if (auto r = impl->parts->setup(*impl->self); !r) fatal("Failed to setup app: " + r.error());
    }
    impl->emit(RunEvent::kReady);
    return 0;
  }
  if (impl->parts->second) {
    std::vector<std::string> args;
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    impl->parts->second(*impl->self, std::move(args), cwd ? cwd : "");
  }
  return 0;
}

void on_window_removed(GtkApplication* gapp, GtkWindow*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!gtk_application_get_windows(gapp)) impl->emit(RunEvent::kExitRequested);
}

std::vector<char*> c_args(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

dvrl::Result<std::unique_ptr<App>> Builder::build(Context context) {
  if (!g_application_id_is_valid(context.identifier.c_str())) {
    return dvrl::Err("invalid application identifier '" + context.identifier + "'");
  }
  for (std::size_t i = 0; i < context.windows.size(); ++i) {
    for (std::size_t j = i + 1; j < context.windows.size(); ++j) {
      if (context.windows[i].label == context.windows[j].label) {
        return dvrl::Err("two windows are labelled " + context.windows[i].label);
      }
    }
  }
  auto impl = std::make_unique<App::Impl>();
  impl->ctx = std::move(context);
  process().appimage = impl->ctx.restart_appimage;
  // WebKitWebDriver reaches the program through the inspector server it names in the environment.
  // Only then is the window put under automation: such a view never shows a file chooser, so a
  // test build started by hand stays an ordinary window.
  impl->ctx.automation = impl->ctx.automation && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  impl->parts = parts_;
  const GApplicationFlags flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_COMMAND_LINE | (parts_->guard ? 0 : G_APPLICATION_NON_UNIQUE));
  impl->gapp = gtk_application_new(impl->ctx.identifier.c_str(), flags);

  // The single-instance guard comes first: a second start must not bring up anything else.
  if (parts_->guard) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(impl->gapp), nullptr, &error)) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      g_object_unref(impl->gapp);
      impl->gapp = nullptr;
      return dvrl::Err("single-instance guard: " + why);
    }
    if (g_application_get_is_remote(G_APPLICATION(impl->gapp))) {
      auto args = parts_->args;
      auto argv = c_args(args);
      // Sends the command line and working directory; the running instance answers 0.
      const int status =
          g_application_run(G_APPLICATION(impl->gapp), static_cast<int>(args.size()), argv.data());
      g_object_unref(impl->gapp);
      impl->gapp = nullptr;
      if (status != 0) {
        return dvrl::Err("single-instance guard: the running instance did not take over the start");
      }
      std::exit(0);
    }
  }
  for (auto& [name, init] : parts_->services) {
    if (!init) continue;
    if (auto r = init(); !r) {
      g_object_unref(impl->gapp);
      impl->gapp = nullptr;
      return dvrl::Err(name + ": " + r.error());
    }
  }
  g_signal_connect(impl->gapp, "command-line", G_CALLBACK(on_command_line), impl.get());
  g_signal_connect(impl->gapp, "window-removed", G_CALLBACK(on_window_removed), impl.get());
  return std::unique_ptr<App>(new App(std::move(impl)));
}

int App::run(RunEventHook hook) {
  impl_->hook = std::move(hook);
  g_running.store(this);
  auto args = impl_->parts->args;
  auto argv = c_args(args);
  int status =
      g_application_run(G_APPLICATION(impl_->gapp), static_cast<int>(args.size()), argv.data());
  impl_->emit(RunEvent::kExit);
  impl_->hook = nullptr;  // the exit event is the last one, whatever the teardown reports
  g_running.store(nullptr);
  if (g_restart.load()) {
    // Release the windows, the web view's processes and the bus name before the new start.
    for (auto it = impl_->windows.begin(); it != impl_->windows.end();) {
      GtkWidget* w = (it++)->second->window;
      gtk_widget_destroy(w);
    }
    g_object_unref(impl_->web);
    impl_->web = nullptr;
    g_object_unref(impl_->gapp);
    impl_->gapp = nullptr;
    exec_self();
    status = 1;
  }
  return status;
}

}  // namespace shell
