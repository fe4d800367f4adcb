// Start-up, setup, the second start and the run-loop handler.
#pragma once

#include <string>
#include <vector>

#include "dvrl/result.h"
#include "main/config.h"
#include "shell/app.h"
#include "shell/context.h"

namespace host {

// Exit status when the configuration or the application cannot be built.
inline constexpr int kBuildFailureStatus = 101;

// Assembles the application, builds it and runs the GUI loop until the program ends; never
// returns. The second form takes the configuration to use instead of this build's.
[[noreturn]] void run_app(int argc, char** argv);
[[noreturn]] void run_app(int argc, char** argv, Config config);

// The web view's script engine compiles the signing core on at most two threads, and never on
// more than the engine's own default of one per core but one.
inline constexpr char kWasmCompileThreadsVar[] = "JSC_numberOfWasmCompilerThreads";
[[nodiscard]] int wasm_compile_threads(long cores);

// Sets the engine's variable for this machine unless the user set it. Call before the web
// process starts, which inherits it, and before any other thread exists (setenv).
void limit_wasm_compile_threads();

// The shell's context around the configuration and the asset table; fails when they do not fit
// together (for instance a window whose page is not among the assets).
[[nodiscard]] dvrl::Result<shell::Context> make_context(const Config& config,
                                                        const shell::AssetTable& assets);

// The first window entry labelled "main".
[[nodiscard]] dvrl::Result<shell::WindowConfig> main_window_config(const shell::Context& context);

// Called once on the GUI thread when the loop is ready: data directory, window "main" with its
// policies, the update check.
[[nodiscard]] dvrl::Result<void> setup_app(shell::App& app);

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);
void on_run_event(shell::App& app, shell::RunEvent event);

}  // namespace host
