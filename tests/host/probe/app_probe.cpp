// The real start-up with a changed configuration, for the end-to-end tests of its failure paths.
// Usage: dvrl_app_probe no-main-window | unknown-page | bad-identifier
#include <cstdio>
#include <string>

#include "main/config.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  host::Config config = host::make_config();
  if (mode == "no-main-window") {
    config.windows[0].label = "primary";
  } else if (mode == "unknown-page") {
    config.windows[0].url = "missing.html";
  } else if (mode == "bad-identifier") {
    config.identifier = "not a bus name";
  } else {
    std::fprintf(stderr, "usage: %s no-main-window|unknown-page|bad-identifier\n", argv[0]);
    return 2;
  }
  host::run_app(argc, argv, config);
}
