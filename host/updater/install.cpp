/*
 * Stages a downloaded package in a private directory and puts it into service, either by renaming
 * an AppImage into the running one's place or by running dpkg or rpm with raised rights.
 * Staging::prepare makes the directory and opens an empty package file; the caller fills and
 * checks it through fd(), then calls install(), which tests the format, closes the descriptor and
 * goes on by package kind. run_process starts the outside programs and can feed them input or
 * capture their answer. The destructor removes what is left, so a failing step just returns its
 * error.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace updater {
namespace {

constexpr const char* kInvalidFormat = "invalid updater binary format";
constexpr const char* kPromptText = "Enter your password to install the update:";
constexpr const char* kBackupName = "current_app.AppImage";

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_all(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Writes to a pipe whose reader may already be gone, without the process dying of SIGPIPE.
void write_to_child(int fd, const std::string& data) {
  // A write to a pipe without a reader raises SIGPIPE as well as failing with EPIPE. Blocked for
  // this thread, the signal stays pending and only the error is seen.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool broken = !write_all(fd, reinterpret_cast<const unsigned char*>(data.data()), data.size()) &&
                errno == EPIPE;
  if (broken) {
    // Takes the pending SIGPIPE away before the old mask returns, since unblocking would deliver
    // it. The zero timeout avoids a wait when the signal was ignored and none is pending.
    timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::string dir_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string tmp_base() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && t[0] == '/' ? t : "/tmp";
}

bool make_temp_dir(const std::string& parent, const char* stem, std::string& out) {
  std::string tmpl = parent + "/" + stem + "XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return false;
  ::chmod(tmpl.c_str(), 0700);
  out = tmpl;
  return true;
}

// The first bytes of the staged file; fewer when it is shorter.
std::string head(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

off_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string* input,
                          bool capture_stdout) {
  ProcessResult res;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  // Close-on-exec keeps the parent's ends out of the child, which would never see end of file on
  // its input while holding a write end itself. The dup2 copies on 0 and 1 do not carry the flag.
  if ((input != nullptr && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (capture_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0)) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return res;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (capture_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends at once. If it kept the output's write end, the read loop
  // below would never reach end of file; if it kept the input's read end, writing to a dead child
  // would not fail.
  if (input != nullptr) ::close(in_pipe[0]);
  if (capture_stdout) ::close(out_pipe[1]);
  if (rc != 0) {
    if (input != nullptr) ::close(in_pipe[1]);
    if (capture_stdout) ::close(out_pipe[0]);
    return res;
  }
  res.started = true;
  if (input != nullptr) {
    // The input is written in full before any output is read. The calls in install_system_package
    // use one or the other, never both, so neither side waits on a full pipe.
    write_to_child(in_pipe[1], *input);
    ::close(in_pipe[1]);
  }
  if (capture_stdout) {
    res.out.reserve(4096);  // a password should not leave copies behind in freed buffers
    char buf[512];
    for (;;) {
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      res.out.append(buf, static_cast<std::size_t>(n));
    }
    sodium_memzero(buf, sizeof buf);
    ::close(out_pipe[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal gives -1, so a test for 0 counts it as failed.
  res.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return res;
}

Staging::Staging(Staging&& other) noexcept
    : kind_(other.kind_),
      dir_(std::move(other.dir_)),
      file_(std::move(other.file_)),
      fd_(other.fd_),
      appimage_(std::move(other.appimage_)),
      appimage_st_(other.appimage_st_) {
  // A moved-from string may still hold text, so these are cleared by hand: an empty dir_ and an
  // fd_ of -1 tell the old object's destructor to leave everything to the new owner.
  other.dir_.clear();
  other.file_.clear();
  other.fd_ = -1;
}

Staging::~Staging() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_.empty()) return;
  // The package file is gone after a successful install, the backup after any install.
  ::unlink(file_.c_str());
  ::unlink((dir_ + "/" + kBackupName).c_str());
  ::rmdir(dir_.c_str());
}

dvrl::Result<Staging> Staging::prepare(const Settings& settings) {
  Staging s;
  s.kind_ = settings.package_kind;
  const bool system = s.kind_ == PackageKind::kDeb || s.kind_ == PackageKind::kRpm;
  if (system) {
    if (!make_temp_dir(tmp_base(), "dovrelaine-update-", s.dir_)) {
      return dvrl::Err(sys_error("cannot make a temporary directory"));
    }
    s.file_ = s.dir_ + "/package." + (s.kind_ == PackageKind::kDeb ? "deb" : "rpm");
  } else {
    std::string configured = settings.appimage_path;
    if (configured.empty()) {
      const char* env = std::getenv("APPIMAGE");
      if (env != nullptr) configured = env;
    }
    if (configured.empty()) return dvrl::Err("the AppImage path is unknown (APPIMAGE is not set)");
    // Replace the file itself, not a link that points at it.
    char resolved[PATH_MAX];
    if (::realpath(configured.c_str(), resolved) == nullptr) {
      return dvrl::Err(sys_error("cannot find the AppImage " + configured));
    }
    s.appimage_ = resolved;
    if (::stat(s.appimage_.c_str(), &s.appimage_st_) != 0) {
      return dvrl::Err(sys_error("cannot read " + s.appimage_));
    }
    if (!S_ISREG(s.appimage_st_.st_mode)) return dvrl::Err("the AppImage is not a regular file");
    // The download and the backup are renamed into and out of place, never copied, so the
    // directory must be on the AppImage's file system.
    for (const auto& [parent, stem] : {std::pair{tmp_base(), "dovrelaine-update-"},
                                       std::pair{dir_of(s.appimage_), ".dovrelaine-update-"}}) {
      std::string dir;
      if (!make_temp_dir(parent, stem, dir)) continue;
      struct stat dst {};
      // On another device rename would fail with EXDEV, so such a directory is removed and the
      // next parent tried: first the temporary directory, then the AppImage's own.
      if (::stat(dir.c_str(), &dst) == 0 && dst.st_dev == s.appimage_st_.st_dev) {
        s.dir_ = dir;
        break;
      }
      ::rmdir(dir.c_str());
    }
    if (s.dir_.empty()) {
      return dvrl::Err("cannot make a temporary directory on the AppImage's file system");
    }
    s.file_ = s.dir_ + "/new_app.AppImage";
  }
  // O_EXCL insists on a new file, and read access is needed because the checks read the package
  // back through this same descriptor.
  s.fd_ = ::open(s.file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (s.fd_ < 0) return dvrl::Err(sys_error("cannot create " + s.file_));
  return s;
}

// Good for one call: afterwards fd_ is -1 or the format was already refused, so a second call
// fails the format test.
dvrl::Result<void> Staging::install() {
  const bool system = kind_ == PackageKind::kDeb || kind_ == PackageKind::kRpm;
  return system ? install_system_package() : install_appimage();
}

dvrl::Result<void> Staging::install_appimage() {
  // The octal escape ends after three digits; a hex escape would take the E that follows as
  // another digit.
  static constexpr std::string_view kElfMagic = "\177ELF";
  if (head(fd_, kElfMagic.size()) != kElfMagic) return dvrl::Err(kInvalidFormat);
  // The new file is complete on disk, with the old permissions, before the running one is touched.
  bool ok = ::fchmod(fd_, appimage_st_.st_mode & 07777) == 0 && ::fsync(fd_) == 0;
  // close stands first so that it runs even when a step before it failed. fd_ then becomes -1, or
  // the destructor would close the same number again.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok) return dvrl::Err(sys_error("cannot write " + file_));

  const std::string backup = dir_ + "/" + kBackupName;
  if (::rename(appimage_.c_str(), backup.c_str()) != 0) {
    return dvrl::Err(sys_error("cannot move the AppImage aside"));
  }
  if (::rename(file_.c_str(), appimage_.c_str()) != 0) {
    // The message is built before the rename back, which may overwrite errno.
    std::string err = sys_error("cannot put the new AppImage in place");
    ::rename(backup.c_str(), appimage_.c_str());
    return dvrl::Err(err);
  }
  return {};
}

dvrl::Result<void> Staging::install_system_package() {
  const bool deb = kind_ == PackageKind::kDeb;
  static constexpr std::string_view kDebMagic = "!<arch>\ndebian-binary";
  // The Debian mark is 21 bytes long, so a file of 21 bytes or fewer is refused, as is an rpm of
  // 96 or fewer. A failed fstat counts as size 0 and is refused too.
  const bool matches = deb ? size_of(fd_) > static_cast<off_t>(kDebMagic.size()) &&
                                 head(fd_, kDebMagic.size()) == kDebMagic
                           : size_of(fd_) > 96 && head(fd_, 4) == "\xed\xab\xee\xdb";
  if (!matches) return dvrl::Err(kInvalidFormat);
  // The installer runs as another user (root), who reads it through the private directory.
  bool ok = ::fchmod(fd_, 0644) == 0 && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok) return dvrl::Err(sys_error("cannot write " + file_));
  const std::string tool = deb ? "dpkg" : "rpm";
  const std::string option = deb ? "-i" : "-U";
  const std::string& file = file_;
  // Any failure leads on to the password prompt: pkexec could not be started, the request was
  // refused, or the package tool itself returned an error.
  if (auto r = run_process({"pkexec", tool, option, file}, nullptr, false);
      r.started && r.exit_status == 0) {
    return {};
  }
  ProcessResult prompt = run_process({"zenity", "--password", "--title=Authentication Required",
                                      std::string("--text=") + kPromptText},
                                     nullptr, true);
  // A cancelled zenity prompt counts like a missing one, so kdialog asks next. Whatever zenity
  // printed is wiped before its buffer is replaced.
  if (!prompt.started || prompt.exit_status != 0) {
    sodium_memzero(prompt.out.data(), prompt.out.size());
    prompt = run_process({"kdialog", "--password", kPromptText}, nullptr, true);
  }
  ProcessResult sudo;
  if (prompt.started && prompt.exit_status == 0) {
    // The prompt ends its answer with a newline, which is also what sudo -S reads up to.
    if (prompt.out.empty() || prompt.out.back() != '\n') prompt.out.push_back('\n');
    sudo = run_process({"sudo", "-S", tool, option, file}, &prompt.out, false);
  } else {
    sudo = run_process({"sudo", tool, option, file}, nullptr, false);
  }
  sodium_memzero(prompt.out.data(), prompt.out.size());
  if (!sudo.started || sudo.exit_status != 0) {
    return dvrl::Err("failed to install the package (" + tool + " " + option + ")");
  }
  return {};
}

}  // namespace updater
