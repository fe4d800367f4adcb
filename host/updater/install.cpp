#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/file.h>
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
// A copied backup is written under this name and renamed to kBackupName once complete.
constexpr const char* kBackupPart = "current_app.AppImage.part";
constexpr const char* kNewAppName = "new_app.AppImage";
// The staging directories' names: these stems and mkdtemp's six letters or digits.
constexpr const char* kTmpStem = "dovrelaine-update-";
constexpr const char* kBesideStem = ".dovrelaine-update-";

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

// The AppImage an install replaces, as configured: empty when unknown.
std::string configured_appimage(const Settings& settings) {
  if (!settings.appimage_path.empty()) return settings.appimage_path;
  const char* env = std::getenv("APPIMAGE");
  return env != nullptr ? env : "";
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh private directory, opened and locked (its descriptor in `fd`). A clean-up of another
// run may have taken it between its making and the lock: then it is gone, and so is this try.
bool make_temp_dir(const std::string& parent, const char* stem, std::string& out, int& fd) {
  std::string tmpl = parent + "/" + stem + "XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return false;
  ::chmod(tmpl.c_str(), 0700);
  fd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::rmdir(tmpl.c_str());
    return false;
  }
  out = tmpl;
  return true;
}

// Makes a rename in the directory survive a power cut too.
void sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies everything from `in` to `out`, in the kernel where it can.
bool copy_all(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(out, reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n))) {
      return false;
    }
  }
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
      dir_fd_(other.dir_fd_),
      file_(std::move(other.file_)),
      fd_(other.fd_),
      appimage_(std::move(other.appimage_)),
      appimage_st_(other.appimage_st_) {
  other.dir_.clear();
  other.dir_fd_ = -1;
  other.file_.clear();
  other.fd_ = -1;
}

Staging::~Staging() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ < 0) return;
  // The package file is gone after a successful install, the backup after any install. The lock
  // goes only with the directory.
  for (const std::string& name :
       {base_of(file_), std::string(kBackupName), std::string(kBackupPart)}) {
    ::unlinkat(dir_fd_, name.c_str(), 0);
  }
  ::rmdir(dir_.c_str());
  ::close(dir_fd_);
}

dvrl::Result<Staging> Staging::prepare(const Settings& settings) {
  Staging s;
  s.kind_ = settings.package_kind;
  const bool system = s.kind_ == PackageKind::kDeb || s.kind_ == PackageKind::kRpm;
  if (system) {
    if (!make_temp_dir(tmp_base(), kTmpStem, s.dir_, s.dir_fd_)) {
      return dvrl::Err(sys_error("cannot make a temporary directory"));
    }
    s.file_ = s.dir_ + "/package." + (s.kind_ == PackageKind::kDeb ? "deb" : "rpm");
  } else {
    const std::string configured = configured_appimage(settings);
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
    // The download is renamed into place and the backup is a second name of the running file
    // where it can be, so the directory must be on the AppImage's file system.
    for (const auto& [parent, stem] :
         {std::pair{tmp_base(), kTmpStem}, std::pair{dir_of(s.appimage_), kBesideStem}}) {
      std::string dir;
      int fd = -1;
      if (!make_temp_dir(parent, stem, dir, fd)) continue;
      struct stat dst {};
      if (::fstat(fd, &dst) == 0 && dst.st_dev == s.appimage_st_.st_dev) {
        s.dir_ = dir;
        s.dir_fd_ = fd;
        break;
      }
      ::rmdir(dir.c_str());
      ::close(fd);
    }
    if (s.dir_.empty()) {
      return dvrl::Err("cannot make a temporary directory on the AppImage's file system");
    }
    s.file_ = s.dir_ + "/" + kNewAppName;
  }
  s.fd_ =
      ::openat(s.dir_fd_, base_of(s.file_).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
  static constexpr std::string_view kElfMagic = "\177ELF";
  if (head(fd_, kElfMagic.size()) != kElfMagic) return dvrl::Err(kInvalidFormat);
  // The new file is complete on disk, with the old permissions, before the running one is touched.
  bool ok = ::fchmod(fd_, appimage_st_.st_mode & 07777) == 0 && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok) return dvrl::Err(sys_error("cannot write " + file_));

  if (auto backed_up = back_up_appimage(); !backed_up) return backed_up;
  // One rename replaces the old file by the new one: a kill at any moment leaves one of the two,
  // complete, at the path, which is never empty.
  if (::renameat(dir_fd_, kNewAppName, AT_FDCWD, appimage_.c_str()) != 0) {
    std::string err = sys_error("cannot put the new AppImage in place");
    // A failed rename leaves the old file where it was; should the path be empty all the same,
    // the backup goes back.
    struct stat st {};
    if (::lstat(appimage_.c_str(), &st) != 0 && errno == ENOENT) {
      ::renameat(dir_fd_, kBackupName, AT_FDCWD, appimage_.c_str());
    }
    return dvrl::Err(err);
  }
  sync_dir(dir_of(appimage_));
  return {};
}

// The running file stays where it is: the backup is a second name for it, or, where the file
// system refuses one (no hard links, EPERM for a file of another owner, ...), a complete copy.
dvrl::Result<void> Staging::back_up_appimage() {
  if (::linkat(AT_FDCWD, appimage_.c_str(), dir_fd_, kBackupName, 0) == 0) return {};
  const int in = ::open(appimage_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int out = ::openat(dir_fd_, kBackupPart, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = in >= 0 && out >= 0 && copy_all(in, out) &&
            ::fchmod(out, appimage_st_.st_mode & 07777) == 0 && ::fsync(out) == 0;
  std::string err = ok ? std::string() : sys_error("cannot back up the AppImage");
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0 && ok) {
    ok = false;
    err = sys_error("cannot back up the AppImage");
  }
  // Named as the backup only once complete, so a kill never leaves a partial one under its name.
  if (ok && ::renameat(dir_fd_, kBackupPart, dir_fd_, kBackupName) != 0) {
    ok = false;
    err = sys_error("cannot back up the AppImage");
  }
  if (!ok) {
    ::unlinkat(dir_fd_, kBackupPart, 0);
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

namespace {

bool staging_name(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + 6 || !name.starts_with(stem)) return false;
  for (char c : name.substr(stem.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The names in the directory open at `fd`, without . and .. (the descriptor stays open).
std::vector<std::string> entries(int fd) {
  std::vector<std::string> names;
  const int own = ::dup(fd);
  if (own < 0) return names;
  DIR* d = ::fdopendir(own);
  if (d == nullptr) {
    ::close(own);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// One candidate `name` in the directory open at `parent`. `appimage` is the AppImage's path, or
// empty when unknown.
void remove_if_abandoned(int parent, const std::string& name, const std::string& appimage) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
    return;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  // The lock fails while the install that made it runs; a killed one held none.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  struct stat backup {};
  if (::fstatat(fd, kBackupName, &backup, AT_SYMLINK_NOFOLLOW) == 0) {
    struct stat app {};
    const bool app_missing =
        !appimage.empty() && ::lstat(appimage.c_str(), &app) != 0 && errno == ENOENT;
    const bool needed = appimage.empty() || app_missing;
    if (needed && !(app_missing && S_ISREG(backup.st_mode) &&
                    ::renameat(fd, kBackupName, AT_FDCWD, appimage.c_str()) == 0)) {
      ::close(fd);
      return;
    }
    if (app_missing) sync_dir(dir_of(appimage));
  }
  // unlinkat removes a link itself, never what it points at, and refuses a directory.
  for (const std::string& entry : entries(fd)) ::unlinkat(fd, entry.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  ::close(fd);
}

void remove_abandoned_in(const std::string& dir, std::string_view stem,
                         const std::string& appimage) {
  const int parent = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  for (const std::string& name : entries(parent)) {
    if (staging_name(name, stem)) remove_if_abandoned(parent, name, appimage);
  }
  ::close(parent);
}

}  // namespace

void remove_abandoned_staging(const Settings& settings) {
  std::string appimage = configured_appimage(settings);
  // As prepare resolves it: a link's target, and, for a path left empty, its folder.
  if (!appimage.empty()) {
    char resolved[PATH_MAX];
    if (::realpath(appimage.c_str(), resolved) != nullptr) {
      appimage = resolved;
    } else if (::realpath(dir_of(appimage).c_str(), resolved) != nullptr) {
      appimage = std::string(resolved) + "/" + base_of(appimage);
    } else {
      appimage.clear();
    }
  }
  remove_abandoned_in(tmp_base(), kTmpStem, appimage);
  if (!appimage.empty()) remove_abandoned_in(dir_of(appimage), kBesideStem, appimage);
}

}  // namespace updater
