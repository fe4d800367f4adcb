// The application: the builder that takes services, one command handler, a setup hook and the
// context; the single-instance guard on the session bus; the run loop with its events; the
// windows; exit and restart. Everything GTK- and WebKit-related is wired in app.cpp, read top to
// bottom from build() to run().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dvrl/result.h"
#include "shell/context.h"
#include "shell/ipc.h"
#include "shell/url.h"

typedef struct _WebKitContextMenu WebKitContextMenu;

namespace shell {

class App;

// Takes the navigation items (back, forward, stop, reload) out of a web view's context menu, and
// the separators left without an item on both sides; false when nothing is left to show.
bool drop_navigation_items(WebKitContextMenu* menu);

enum class RunEvent {
  kReady,          // the loop runs; the setup hook has just been called
  kExitRequested,  // the last window closed, or exit or restart was asked for
  kPageReplaced,   // a window's document went: a later load committed, or its web process ended
  kExit,           // the loop has ended; reported once, the last event
};

// Answers true when the command was recognised (an answer is or will be sent through its reply).
using CommandHandler = std::function<bool(App&, Invoke)>;
using SetupHook = std::function<dvrl::Result<void>(App&)>;
using SecondInstanceHook =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using RunEventHook = std::function<void(App&, RunEvent)>;
// Initialises a registered service while the application is built.
using ServiceInit = std::function<dvrl::Result<void>()>;

// A window's policies. The navigation handler answers whether the window may load the URL; the
// new-window handler is told of every request for a new window, which is always refused.
using NavigationHandler = std::function<bool(const Url&)>;
using NewWindowHandler = std::function<void(const Url&)>;

class Builder {
 public:
  // Takes the command line to hand over when another instance already runs. Makes the page IPC
  // key; a failing random source ends the program.
  Builder(int argc, char** argv);

  Builder& single_instance(SecondInstanceHook hook);
  Builder& service(std::string name, ServiceInit init = {});
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // Checks the context and initialises the services in order, the guard first. When another
  // instance owns the bus name, the command line and working directory go to it and this process
  // ends here with status 0. Errors name their cause.
  [[nodiscard]] dvrl::Result<std::unique_ptr<App>> build(Context context);

  struct Parts;

 private:
  std::shared_ptr<Parts> parts_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the GUI loop on this thread until it ends, reporting each event; then starts the
  // program anew if a restart was asked for. Returns the exit status.
  int run(RunEventHook hook);

  const Context& context() const;

  // Builds a window from a configuration entry (GUI thread only).
  [[nodiscard]] dvrl::Result<void> build_window(const WindowConfig& config,
                                                NavigationHandler on_navigate,
                                                NewWindowHandler on_new_window);
  bool has_window(const std::string& label) const;

  // Window requests, carried out on the GUI thread; callable from any thread. A label without
  // a window does nothing.
  void unminimize(const std::string& label);
  void set_focus(const std::string& label);

  // Ends the run loop (from any thread).
  void exit();

  struct Impl;

 private:
  friend class Builder;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
