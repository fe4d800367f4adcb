// The AppImage's swap on its own, for tests that kill it at chosen system calls: stages the file
// NEW and installs it over the AppImage APP, as an install does once the download has been
// verified. A getppid call marks the start and the end of the swap in a trace.
// Usage: dvrl_install_probe APP NEW (TMPDIR chooses the staging's place, as in the program)
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "updater/install.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s APP NEW\n", argv[0]);
    return 2;
  }
  updater::Settings settings;
  settings.package_kind = updater::PackageKind::kAppImage;
  settings.appimage_path = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int status = 1;
  {
    auto staging = updater::Staging::prepare(settings);
    if (!staging) {
      std::fprintf(stderr, "%s\n", staging.error().c_str());
      return 1;
    }
    if (::write(staging.value().fd(), bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size())) {
      return 1;
    }
    (void)::getppid();
    auto installed = staging.value().install();
    if (installed)
      status = 0;
    else
      std::fprintf(stderr, "%s\n", installed.error().c_str());
  }
  (void)::getppid();
  return status;
}
