// The shell's restart, end to end: the first run asks for a restart from a worker thread, the
// run loop ends with its exit event, the process starts anew in place (taking the bus name again)
// and the second run exits normally. Each step is logged to the file named on the command line.
// Usage: dvrl_restart_probe LOG
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "main/config.h"
#include "main/embedded_assets.h"
#include "main/startup.h"
#include "shell/app.h"
#include "shell/restart.h"

namespace {

void note(const std::string& log, const std::string& line) {
  std::ofstream(log, std::ios::app) << line << "\n";
}

int runs_so_far(const std::string& log) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.starts_with("start ");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG\n", argv[0]);
    return 2;
  }
  const std::string log = argv[1];
  const int run = runs_so_far(log) + 1;
  note(log, "start " + std::to_string(run) + " pid " + std::to_string(getpid()));

  shell::Builder builder(argc, argv);
  builder.single_instance([](shell::App&, std::vector<std::string>, std::string) {})
      .setup([run](shell::App& app) -> dvrl::Result<void> {
        auto entry = host::main_window_config(app.context());
        if (!entry) return dvrl::Err(entry.error());
        if (auto r = app.build_window(entry.value(), {}, {}); !r) return r;
        std::thread([run, &app] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (run == 1) {
            shell::restart();
          } else {
            app.exit();
          }
        }).detach();
        return {};
      });
  auto context = host::make_context(host::make_config(), host::embedded_assets());
  if (!context) return 101;
  auto app = builder.build(std::move(context.value()));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 101;
  }
  return app.value()->run([&](shell::App&, shell::RunEvent e) {
    if (e == shell::RunEvent::kExit) note(log, "exit " + std::to_string(run));
  });
}
