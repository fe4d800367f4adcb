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
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool broken = !write_all(fd, reinterpret_cast<const unsigned char*>(data.data()), data.size()) &&
                errno == EPIPE;
  if (broken) {
    timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

struct TempDir {
  std::string path;
  ~TempDir() {
    if (!path.empty()) ::rmdir(path.c_str());
  }
};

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

bool is_elf(const std::vector<unsigned char>& d) {
  return d.size() >= 4 && d[0] == 0x7F && d[1] == 'E' && d[2] == 'L' && d[3] == 'F';
}

bool is_deb(const std::vector<unsigned char>& d) {
  static constexpr std::string_view kMagic = "!<arch>\ndebian-binary";
  return d.size() > kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), d.begin());
}

bool is_rpm(const std::vector<unsigned char>& d) {
  return d.size() > 96 && d[0] == 0xED && d[1] == 0xAB && d[2] == 0xEE && d[3] == 0xDB;
}

// Writes `data` into a new file `path` with the given permission bits.
dvrl::Result<void> write_new_file(const std::string& path, const std::vector<unsigned char>& data,
                                  mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return dvrl::Err(sys_error("cannot create " + path));
  bool ok = write_all(fd, data.data(), data.size());
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  std::string err = ok ? "" : sys_error("cannot write " + path);
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = sys_error("cannot write " + path);
  }
  if (!ok) {
    ::unlink(path.c_str());
    return dvrl::Err(err);
  }
  return {};
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string* input,
                          bool capture_stdout) {
  ProcessResult res;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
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
  if (input != nullptr) ::close(in_pipe[0]);
  if (capture_stdout) ::close(out_pipe[1]);
  if (rc != 0) {
    if (input != nullptr) ::close(in_pipe[1]);
    if (capture_stdout) ::close(out_pipe[0]);
    return res;
  }
  res.started = true;
  if (input != nullptr) {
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
  res.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return res;
}

dvrl::Result<void> install_appimage(const std::string& configured_path,
                                    const std::vector<unsigned char>& data) {
  if (!is_elf(data)) return dvrl::Err(kInvalidFormat);
  if (configured_path.empty()) {
    return dvrl::Err("the AppImage path is unknown (APPIMAGE is not set)");
  }
  // Replace the file itself, not a link that points at it.
  char resolved[PATH_MAX];
  if (::realpath(configured_path.c_str(), resolved) == nullptr) {
    return dvrl::Err(sys_error("cannot find the AppImage " + configured_path));
  }
  const std::string path = resolved;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return dvrl::Err(sys_error("cannot read " + path));
  if (!S_ISREG(st.st_mode)) return dvrl::Err("the AppImage is not a regular file");

  // The backup must be renamed, not copied, so the directory must be on the AppImage's file system.
  TempDir tmp;
  for (const auto& [parent, stem] : {std::pair{tmp_base(), "dovrelaine-update-"},
                                     std::pair{dir_of(path), ".dovrelaine-update-"}}) {
    std::string dir;
    if (!make_temp_dir(parent, stem, dir)) continue;
    struct stat dst {};
    if (::stat(dir.c_str(), &dst) == 0 && dst.st_dev == st.st_dev) {
      tmp.path = dir;
      break;
    }
    ::rmdir(dir.c_str());
  }
  if (tmp.path.empty()) {
    return dvrl::Err("cannot make a temporary directory on the AppImage's file system");
  }

  // The new file is complete, with the old permissions, before the running one is touched.
  const std::string fresh = tmp.path + "/new_app.AppImage";
  const std::string backup = tmp.path + "/current_app.AppImage";
  if (auto w = write_new_file(fresh, data, st.st_mode & 07777); !w) return w;
  if (::rename(path.c_str(), backup.c_str()) != 0) {
    std::string err = sys_error("cannot move the AppImage aside");
    ::unlink(fresh.c_str());
    return dvrl::Err(err);
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    std::string err = sys_error("cannot put the new AppImage in place");
    ::rename(backup.c_str(), path.c_str());
    ::unlink(fresh.c_str());
    return dvrl::Err(err);
  }
  ::unlink(backup.c_str());
  return {};
}

dvrl::Result<void> install_system_package(PackageKind kind,
                                          const std::vector<unsigned char>& data) {
  const bool deb = kind == PackageKind::kDeb;
  if (deb ? !is_deb(data) : !is_rpm(data)) return dvrl::Err(kInvalidFormat);
  const std::string tool = deb ? "dpkg" : "rpm";
  const std::string option = deb ? "-i" : "-U";

  TempDir tmp;
  if (!make_temp_dir(tmp_base(), "dovrelaine-update-", tmp.path)) {
    return dvrl::Err(sys_error("cannot make a temporary directory"));
  }
  const std::string file = tmp.path + "/package." + (deb ? "deb" : "rpm");
  if (auto w = write_new_file(file, data, 0644); !w) return w;
  struct Unlink {
    const std::string& f;
    ~Unlink() { ::unlink(f.c_str()); }
  } unlink_file{file};

  if (auto r = run_process({"pkexec", tool, option, file}, nullptr, false);
      r.started && r.exit_status == 0) {
    return {};
  }
  ProcessResult prompt = run_process({"zenity", "--password", "--title=Authentication Required",
                                      std::string("--text=") + kPromptText},
                                     nullptr, true);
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

dvrl::Result<void> install_package(const Settings& settings,
                                   const std::vector<unsigned char>& data) {
  switch (settings.package_kind) {
    case PackageKind::kDeb:
    case PackageKind::kRpm:
      return install_system_package(settings.package_kind, data);
    case PackageKind::kAppImage:
    case PackageKind::kUnknown:
      break;
  }
  std::string path = settings.appimage_path;
  if (path.empty()) {
    const char* env = std::getenv("APPIMAGE");
    if (env != nullptr) path = env;
  }
  return install_appimage(path, data);
}

}  // namespace updater
