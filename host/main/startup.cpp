#include "main/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "main/dispatcher.h"
#include "main/embedded_assets.h"
#include "main/keystore_store.h"
#include "main/policies.h"
#include "main/render_path.h"
#include "main/secret_clipboard.h"
#include "shell/worker_pool.h"
#include "updater/http.h"
#include "updater/update_service.h"

namespace host {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fail_build(const std::string& cause) {
  std::fprintf(stderr, "error while building Dovrelaine Wallet: %s\n", cause.c_str());
  std::exit(kBuildFailureStatus);
}

struct ConfigJob {
  const Config* config;
  const shell::AssetTable* assets;
  std::optional<dvrl::Result<shell::Context>> result;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
dvrl::Result<shell::Context> build_context_on_thread(const Config& config,
                                                     const shell::AssetTable& assets) {
  ConfigJob job{&config, &assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        pthread_setname_np(pthread_self(), "config");
        auto* j = static_cast<ConfigJob*>(p);
        j->result.emplace(make_context(*j->config, *j->assets));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start the configuration thread: %s\n", std::strerror(rc));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

int wasm_compile_threads(long cores) { return cores > 2 ? 2 : 1; }

void limit_wasm_compile_threads() {
  // By default the engine compiles on one thread per core but one. Those threads and the page's
  // own thread contend for the allocator's locks while the module streams in: with the other
  // cores busy, the core took three times as long to instantiate, and longer to start.
  const std::string n = std::to_string(wasm_compile_threads(sysconf(_SC_NPROCESSORS_ONLN)));
  setenv(kWasmCompileThreadsVar, n.c_str(), 0);
}

dvrl::Result<shell::Context> make_context(const Config& config, const shell::AssetTable& assets) {
  shell::Context ctx;
  ctx.product_name = config.product_name;
  ctx.identifier = config.identifier;
  ctx.version = config.version;
  ctx.windows = config.windows;
  ctx.csp = config.csp;
  ctx.assets = assets;
  ctx.capability = config.capability;
  ctx.automation = config.automation;
  // As the installer: a Debian or RPM build replaces its own file, any other build the AppImage.
  const auto kind = config.updater.package_kind;
  ctx.restart_appimage = kind != updater::PackageKind::kDeb && kind != updater::PackageKind::kRpm;
  if (ctx.csp.empty()) return dvrl::Err("the content security policy is empty");
  for (const auto& w : ctx.windows) {
    const std::string path = "/" + (w.url.starts_with("/") ? w.url.substr(1) : w.url);
    bool found = false;
    for (const auto& a : assets.files) found = found || a.path == path;
    if (!found) {
      return dvrl::Err("window " + w.label + ": " + w.url + " is not among the embedded assets");
    }
  }
  return ctx;
}

dvrl::Result<shell::WindowConfig> main_window_config(const shell::Context& context) {
  for (const auto& w : context.windows) {
    if (w.label == "main") return w;
  }
  return dvrl::Err("missing main window config");
}

dvrl::Result<void> setup_app(shell::App& app) {
  // Ignored here: every keystore command resolves the directory again and reports its failure.
  (void)wallet_dir();
  auto entry = main_window_config(app.context());
  if (!entry) return dvrl::Err(entry.error());
  if (auto r = app.build_window(entry.value(), navigation_policy, new_window_policy); !r) {
    return r;
  }
  updater::start_update_check_thread();
  return {};
}

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
  // The arguments and working directory of a second start are not used.
  if (!app.has_window("main")) return;
  app.unminimize("main");
  app.set_focus("main");
}

void on_run_event(shell::App&, shell::RunEvent event) {
  if (event == shell::RunEvent::kExit) {
    (void)clear_clipboard_if_ours();
  } else if (event == shell::RunEvent::kPageReplaced) {
    // The page's own timer that would take its copied secret back went with it. Off the GUI
    // thread: the read may wait for another program that owns the clipboard.
    shell::spawn_urgent([] { (void)clear_clipboard_if_ours(); });
  }
}

void run_app(int argc, char** argv, Config config) {
  // GTK and WebKit read these variables once, when they start; no other thread exists yet.
  (void)choose_render_path();
  limit_wasm_compile_threads();
  shell::Builder builder(argc, argv);
  builder.single_instance(on_second_instance)
      .service("dialogs")
      .service("url opener")
      .service("updater")
      .invoke_handler(invoke_handler)
      .setup(setup_app);
  auto context = build_context_on_thread(config, embedded_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    std::exit(kBuildFailureStatus);
  }
  auto app = builder.build(std::move(context.value()));
  if (!app) fail_build(app.error());
  const int status = app.value()->run(on_run_event);
  updater::end_transfers();
  std::exit(status);
}

void run_app(int argc, char** argv) { run_app(argc, argv, make_config()); }

}  // namespace host
