// Installing a verified package: an AppImage replaces the running file (with a backup that is put
// back on failure); a Debian or RPM package goes through pkexec, a password prompt fed to
// `sudo -S`, or plain sudo. The package is downloaded into a staging file, never held in memory,
// and installed from there only after its signature has been checked.
#pragma once

#include <sys/stat.h>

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

// Where one download is put before it is installed: a fresh private directory (mode 0700) on the
// file system of what it will replace (the AppImage; the temporary directory for a system
// package), with the package file in it, created empty for writing. The directory stays locked
// (flock) while it exists, so that remove_abandoned_staging in another run leaves it alone.
// Everything in the directory and the directory itself are removed when it is destroyed.
class Staging {
 public:
  ~Staging();
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;

  PackageKind kind() const { return kind_; }
  int fd() const { return fd_; }  // the package file, open for reading and writing
  const std::string& file() const { return file_; }

  // Makes the directory and the package file for the settings' package kind; for an AppImage,
  // also finds the running file (APPIMAGE when the settings name none).
  [[nodiscard]] static dvrl::Result<Staging> prepare(const Settings& settings);

  // Installs the package file, whose signature has been checked, and closes it.
  [[nodiscard]] dvrl::Result<void> install();

 private:
  Staging() = default;
  [[nodiscard]] dvrl::Result<void> install_appimage();
  [[nodiscard]] dvrl::Result<void> back_up_appimage();
  [[nodiscard]] dvrl::Result<void> install_system_package();

  PackageKind kind_ = PackageKind::kUnknown;
  std::string dir_;
  int dir_fd_ = -1;  // the directory, locked
  std::string file_;
  int fd_ = -1;
  std::string appimage_;  // the running AppImage, resolved
  struct stat appimage_st_ {};
};

// Removes the staging directories that an earlier run left behind when it was killed, in the
// temporary directory and beside the AppImage: only this program's names, directories of mode
// 0700 owned by this user, that no running install holds locked. Where one holds the backup of
// the AppImage and nothing is at the AppImage's path, the backup is put back first; a backup
// that cannot be put back, or whose AppImage is unknown, keeps its directory. Nothing is
// followed through a link. Meant for the start of the program, off the GUI thread.
void remove_abandoned_staging(const Settings& settings);

}  // namespace updater
