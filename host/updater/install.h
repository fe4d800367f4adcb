// Installing a verified package: an AppImage replaces the running file (with a backup that is put
// back on failure); a Debian or RPM package goes through pkexec, a password prompt fed to
// `sudo -S`, or plain sudo. Callers pass only data whose signature has been checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dvrl/result.h"
#include "updater/settings.h"

namespace updater {

struct ProcessResult {
  bool started = false;
  int exit_status = -1;  // the exit code, or -1 when the child did not exit normally
  std::string out;       // standard output, when captured
};

// Runs a program found on PATH, without a shell. `input`, when given, is written to its standard
// input; otherwise the child inherits ours.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string* input,
                          bool capture_stdout);

[[nodiscard]] dvrl::Result<void> install_appimage(const std::string& path,
                                                  const std::vector<unsigned char>& data);
[[nodiscard]] dvrl::Result<void> install_system_package(PackageKind kind,
                                                        const std::vector<unsigned char>& data);
[[nodiscard]] dvrl::Result<void> install_package(const Settings& settings,
                                                 const std::vector<unsigned char>& data);

}  // namespace updater
