// The AppImage's staging: what a killed run leaves behind is removed at the next start, and only
// that; a kill at any moment of the swap leaves a whole program at the AppImage's path.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"
#include "updater/install.h"
#include "updater/settings.h"

namespace {

namespace fs = std::filesystem;
using host_test::make_temp_dir;
using host_test::read_file;
using host_test::write_file;

// TMPDIR for the program's staging while it lives.
class TmpDir {
 public:
  explicit TmpDir(const fs::path& dir) {
    if (const char* t = std::getenv("TMPDIR")) saved_ = t;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDir() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TmpDir(const TmpDir&) = delete;
  TmpDir& operator=(const TmpDir&) = delete;

 private:
  std::optional<std::string> saved_;
};

std::size_t count_entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A staging folder as a run leaves it when killed during a download (a partial package) or
// during the swap (with the backup).
void make_staging(const fs::path& dir, bool with_backup, const std::string& backup_bytes) {
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  write_file(dir / "new_app.AppImage",
             "\x7f"
             "ELF partial");
  if (with_backup) {
    write_file(dir / "current_app.AppImage", backup_bytes);
    ::chmod((dir / "current_app.AppImage").c_str(), 0755);
  }
}

TEST(UpdaterStaging, StartRemovesOnlyWhatAKilledRunLeft) {
  const std::string app_bytes =
      "\x7f"
      "ELF running";
  const std::string backup_bytes =
      "\x7f"
      "ELF backup";
  const std::string new_bytes =
      "\x7f"
      "ELF new";
  struct Paths {
    fs::path tmp, beside, app, outside;
  };
  static constexpr const char* kForeign = "another user's folder";
  static constexpr const char* kLive = "a running install's folder";
  std::optional<dvrl::Result<updater::Staging>> live;
  struct Case {
    const char* name;
    // Makes the entry to judge and answers its path; may remove the AppImage.
    std::function<fs::path(const Paths&)> make;
    bool removed;
    const char* app;  // what is at the AppImage's path afterwards: "running", "backup"
  };
  const Case cases[] = {
      {"a killed download's folder in TMPDIR",
       [](const Paths& p) {
         make_staging(p.tmp / "dovrelaine-update-a1B2c3", false, "");
         // A link inside leads out of the folder: the link goes, not what it names.
         fs::create_symlink(p.outside / "keep", p.tmp / "dovrelaine-update-a1B2c3" / "link");
         return p.tmp / "dovrelaine-update-a1B2c3";
       },
       true, "running"},
      {"a killed download's folder beside the AppImage",
       [](const Paths& p) {
         make_staging(p.beside / ".dovrelaine-update-Zz9yY8", false, "");
         return p.beside / ".dovrelaine-update-Zz9yY8";
       },
       true, "running"},
      {"a backup while the AppImage is in place",
       [&](const Paths& p) {
         make_staging(p.beside / ".dovrelaine-update-bAcKuP", true, backup_bytes);
         return p.beside / ".dovrelaine-update-bAcKuP";
       },
       true, "running"},
      {"a backup while the AppImage's path is empty: it goes back",
       [&](const Paths& p) {
         make_staging(p.tmp / "dovrelaine-update-bAcKuP", true, backup_bytes);
         fs::remove(p.app);
         return p.tmp / "dovrelaine-update-bAcKuP";
       },
       true, "backup"},
      {"mode 0755",
       [](const Paths& p) {
         make_staging(p.tmp / "dovrelaine-update-m0d3ab", false, "");
         ::chmod((p.tmp / "dovrelaine-update-m0d3ab").c_str(), 0755);
         return p.tmp / "dovrelaine-update-m0d3ab";
       },
       false, "running"},
      {"another name: five letters",
       [](const Paths& p) {
         make_staging(p.tmp / "dovrelaine-update-abcde", false, "");
         return p.tmp / "dovrelaine-update-abcde";
       },
       false, "running"},
      {"another name: the hidden stem in TMPDIR",
       [](const Paths& p) {
         make_staging(p.tmp / ".dovrelaine-update-abcdef", false, "");
         return p.tmp / ".dovrelaine-update-abcdef";
       },
       false, "running"},
      {"a link to a folder of the pattern's form",
       [](const Paths& p) {
         make_staging(p.outside / "target", false, "");
         fs::create_directory_symlink(p.outside / "target", p.tmp / "dovrelaine-update-l1nk00");
         return p.tmp / "dovrelaine-update-l1nk00";
       },
       false, "running"},
      {"a file of the pattern's name",
       [](const Paths& p) {
         write_file(p.tmp / "dovrelaine-update-f1le00", "x");
         ::chmod((p.tmp / "dovrelaine-update-f1le00").c_str(), 0700);
         return p.tmp / "dovrelaine-update-f1le00";
       },
       false, "running"},
      {kForeign,
       [](const Paths& p) {
         make_staging(p.tmp / "dovrelaine-update-f0re1g", false, "");
         EXPECT_EQ(::chown((p.tmp / "dovrelaine-update-f0re1g").c_str(), 65534, 65534), 0);
         return p.tmp / "dovrelaine-update-f0re1g";
       },
       false, "running"},
      // Made by Staging::prepare, locked, its download under way.
      {kLive, [](const Paths&) { return fs::path(); }, false, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can make a folder of another user.
    if (std::string(c.name) == kForeign && ::geteuid() != 0) {
      std::cout << "[ skipped  ] " << kForeign << ": not run as root\n";
      continue;
    }
    const fs::path root = make_temp_dir("dvrl-staging-case-");
    const Paths p{root / "tmp", root / "apps", root / "apps" / "Dovrelaine.AppImage",
                  root / "outside"};
    for (const auto& d : {p.tmp, p.beside, p.outside}) fs::create_directory(d);
    write_file(p.app, app_bytes);
    ::chmod(p.app.c_str(), 0755);
    write_file(p.outside / "keep", "outside");
    const TmpDir tmp(p.tmp);
    updater::Settings s;
    s.package_kind = updater::PackageKind::kAppImage;
    s.appimage_path = p.app.string();
    live.reset();
    const fs::path entry = c.make(p);
    if (std::string(c.name) == kLive) {
      live.emplace(updater::Staging::prepare(s));
      ASSERT_TRUE(live->ok()) << live->error();
      ASSERT_EQ(::write(live->value().fd(), new_bytes.data(), new_bytes.size()),
                static_cast<ssize_t>(new_bytes.size()));
    }
    const fs::path judged = live ? fs::path(live->value().file()).parent_path() : entry;
    const auto outside_before = count_entries(p.outside);

    updater::remove_abandoned_staging(s);

    EXPECT_EQ(!fs::exists(fs::symlink_status(judged)), c.removed);
    if (live) {
      // The install goes on as if nothing had happened, and then removes its folder.
      EXPECT_TRUE(live->value().install().ok());
      live.reset();
      EXPECT_FALSE(fs::exists(judged));
    }
    const std::string expected = std::string(c.app) == "backup" ? backup_bytes
                                 : std::string(c.app) == "new"  ? new_bytes
                                                                : app_bytes;
    EXPECT_EQ(read_file(p.app), expected);
    EXPECT_EQ(fs::status(p.app).permissions(), fs::perms(0755));
    EXPECT_EQ(read_file(p.outside / "keep"), "outside");
    EXPECT_EQ(count_entries(p.outside), outside_before);
    fs::remove_all(root);
  }
}

// The system calls in a trace written by `strace -f -o`, in order.
std::vector<std::string> calls_in(const fs::path& trace) {
  std::istringstream in(read_file(trace));
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    // "PID name(args) = result", the PID padded with spaces
    const std::size_t name_at = line.find_first_not_of(' ', line.find(' '));
    const std::size_t paren = line.find('(', name_at);
    if (name_at == std::string::npos || paren == std::string::npos) continue;
    const std::string name = line.substr(name_at, paren - name_at);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos) {
      calls.push_back(name);
    }
  }
  return calls;
}

// Runs the probe under strace with `options`; answers whether it was killed.
bool run_probe(const std::string& options, const fs::path& tmp, const fs::path& app,
               const fs::path& package, const fs::path& trace) {
  const std::string cmd = "TMPDIR='" + tmp.string() + "' strace -f -qq -o '" + trace.string() +
                          "' " + options + " '" + DVRL_INSTALL_PROBE + "' '" + app.string() +
                          "' '" + package.string() + "' 2>/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), -1) << cmd;
  return read_file(trace).find("+++ killed by SIGKILL +++") != std::string::npos;
}

void put_old(const fs::path& app, const std::string& bytes) {
  fs::remove(app);
  write_file(app, bytes);
  ::chmod(app.c_str(), 0755);
}

// strace kills the probe as it enters each system call of the swap in turn (the probe marks the
// swap's start and end with getppid), on the hard link's path and on the copy's (the link
// refused). After every kill the AppImage's path holds the old or the new program, whole and
// executable, and the next start's clean-up leaves nothing else behind.
TEST(UpdaterSwap, AKillAtAnySystemCallLeavesAWholeProgram) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string old_bytes =
      "\x7f"
      "ELF old program " +
      std::string(5000, 'o');
  const std::string new_bytes =
      "\x7f"
      "ELF new program " +
      std::string(9000, 'n');
  const fs::path root = make_temp_dir("dvrl-swap-");
  const fs::path tmp = root / "tmp", apps = root / "apps", app = apps / "Dovrelaine.AppImage";
  const fs::path package = root / "package", trace = root / "trace";
  fs::create_directory(tmp);
  fs::create_directory(apps);
  write_file(package, new_bytes);
  updater::Settings settings;
  settings.package_kind = updater::PackageKind::kAppImage;
  settings.appimage_path = app.string();
  struct Path {
    const char* name;
    const char* options;
  };
  for (const Path& path : {Path{"hard link", ""}, Path{"copy", "-e inject=linkat:error=EPERM"}}) {
    SCOPED_TRACE(path.name);
    put_old(app, old_bytes);
    ASSERT_FALSE(run_probe(path.options, tmp, app, package, trace));
    ASSERT_EQ(read_file(app), new_bytes) << "the swap itself failed";
    const std::vector<std::string> calls = calls_in(trace);
    ASSERT_EQ(std::count(calls.begin(), calls.end(), "getppid"), 2) << "the probe's marks";
    std::map<std::string, int> seen;
    int marks = 0;
    std::string figure;
    for (const std::string& call : calls) {
      const int nth = ++seen[call];
      if (call == "getppid") ++marks;
      if (marks == 0) continue;
      SCOPED_TRACE(call + " #" + std::to_string(nth));
      put_old(app, old_bytes);
      std::string options = path.options;
      const std::string kill = ":signal=KILL:when=" + std::to_string(nth);
      // One injection per system call: the refused link also dies there.
      if (call == "linkat" && !options.empty())
        options += kill;
      else
        options += " -e inject=" + call + kill;
      EXPECT_TRUE(run_probe(options, tmp, app, package, trace)) << "not killed";

      struct stat st {};
      const std::string at_path = read_file(app);
      const char* found = ::stat(app.c_str(), &st) != 0 ? "nothing"
                          : at_path == old_bytes        ? "old"
                          : at_path == new_bytes        ? "new"
                                                        : "damaged";
      figure += " " + call + ":" + found;
      EXPECT_TRUE(std::string(found) == "old" || std::string(found) == "new") << found;
      EXPECT_EQ(st.st_mode & 07777, 0755u);
      {
        const TmpDir in(tmp);
        updater::remove_abandoned_staging(settings);
      }
      EXPECT_EQ(count_entries(tmp), 0u) << "staging left after the next start";
      EXPECT_EQ(count_entries(apps), 1u) << "staging left beside the AppImage";
      EXPECT_EQ(read_file(app), at_path) << "the clean-up changed the AppImage";
      if (marks == 2) break;
    }
    std::cout << "[ figures  ] " << path.name
              << ", a kill entering each call of the swap leaves:" << figure << "\n";
  }
  fs::remove_all(root);
}

}  // namespace
