/*
 * Exercises the saving of a keystore backup from the suggested file name to the bytes on disk. A
 * callback takes the place of the file dialog, so a test can pick a path, cancel or fail, and see
 * which name was offered. The document is checked before the callback runs, and the write happens
 * only after it has given a path. The last test writes from a forked child without root rights,
 * because permission bits do not stop root.
 */
#include "main/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keystore_fixture.h"

namespace hoststore_test {
namespace {

TEST(BackupName, Cleaning) {
  struct Case {
    std::string name;
    std::string offered;
  };
  // Slashes, spaces, line ends and non-ASCII letters are dropped, then leading dots:
  // "../../etc/../x.json" becomes "....etc..x.json" and then "etc..x.json". A result without a
  // lower-case ".json" ending, or with nothing before it, gives way to the default name. So does
  // the 105-character name, while the one of 80 characters is kept.
  const std::vector<Case> cases = {
      {"dvrl-keystore-0a1b2c3d.json", "dvrl-keystore-0a1b2c3d.json"},
      {"my wallet.json", "mywallet.json"},
      {"../../etc/../x.json", "etc..x.json"},
      {"/tmp/../.hidden.json", "tmp...hidden.json"},
      {".json", "dvrl-keystore.json"},
      {"a.JSON", "dvrl-keystore.json"},
      {"", "dvrl-keystore.json"},
      {std::string(100, 'a') + ".json", "dvrl-keystore.json"},
      {std::string(75, 'a') + ".json", std::string(75, 'a') + ".json"},
      {"a.json", "a.json"},
      {"..a.json", "a.json"},
      {"ví-của-tôi.json", "v-ca-ti.json"},
      {"x.json\n", "x.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::clean_backup_name(c.name), c.offered) << c.name;
}

class BackupSave : public TempDataTest {
 protected:
  std::string doc_ = keystore_doc("Q" + digits('d'));
};

TEST_F(BackupSave, OffersCleanedNameWritesOrCancels) {
  std::vector<std::string> offered;
  const fs::path target = root_ / "chosen.json";
  // Answers the same path whatever is suggested, so the name offered and the place written to are
  // checked separately.
  auto choose = [&](const std::string& suggested) -> dvrl::Result<std::optional<fs::path>> {
    offered.push_back(suggested);
    return std::optional<fs::path>(target);
  };
  auto r = host::save_backup_with(choose, doc_, "my wallet.json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), true);
  EXPECT_EQ(read_file(target), doc_);
  // The mask picks out the group and other bits, so only the owner may have access to the backup.
  EXPECT_EQ(mode_of(target) & 0077, 0u);
  EXPECT_EQ(offered, std::vector<std::string>{"mywallet.json"});

  write_file(target, "existing");  // an existing file (the dialog confirmed) is replaced
  ASSERT_TRUE(host::save_backup_with(choose, doc_, "x.json"));
  EXPECT_EQ(read_file(target), doc_);

  // An empty optional is a cancel: the call succeeds with false. An error from the dialog, as in
  // the next case, is a failure and gets the E_KS_IO prefix.
  auto cancel = [](const std::string&) -> dvrl::Result<std::optional<fs::path>> {
    return std::optional<fs::path>();
  };
  auto c = host::save_backup_with(cancel, doc_, "x.json");
  ASSERT_TRUE(c);
  EXPECT_EQ(c.value(), false);

  auto not_local = [](const std::string&) -> dvrl::Result<std::optional<fs::path>> {
    return dvrl::Err("not local");
  };
  auto n = host::save_backup_with(not_local, doc_, "x.json");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "E_KS_IO: not local");
}

TEST_F(BackupSave, InvalidDocumentNeverOpensTheDialog) {
  bool asked = false;
  auto choose = [&](const std::string&) -> dvrl::Result<std::optional<fs::path>> {
    asked = true;
    return std::optional<fs::path>();
  };
  auto bad = host::save_backup_with(choose, "{\"crypto\":{}}", "x.json");
  EXPECT_EQ(bad.error(), "E_KS_INVALID");
  // One byte more than 65536. The text is only spaces, so the answer also shows that size is
  // reported ahead of invalid content.
  auto big = host::save_backup_with(choose, std::string(65537, ' '), "x.json");
  EXPECT_EQ(big.error(), "E_KS_TOO_BIG");
  EXPECT_FALSE(asked);
}

TEST_F(BackupSave, OtherFailuresAreIoErrors) {
  auto r = host::write_backup(root_ / "absent" / "b.json", doc_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "E_KS_IO: No such file or directory (os error 2)");
}

// Runs `body` in a child process as an unprivileged user, so permission bits apply even when the
// tests run as root; answers the child's exit status.
int as_unprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped first, because after setuid the process no longer has the right to
    // change it. Exit status 90 marks a failed drop, apart from the codes the body returns.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status of its own and is reported as 99.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(BackupSave, PermissionDeniedFallsBackToWritingInPlace) {
  // A folder where the user may overwrite an existing file but may not create new ones.
  const fs::path folder = root_ / "locked";
  fs::create_directories(folder);
  write_file(folder / "existing.json", "old contents");
  // Both modes are needed: 0666 lets the other user overwrite the file, and 0555 on the folder
  // stops that user from creating or renaming anything in it.
  ASSERT_EQ(::chmod((folder / "existing.json").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // The child runs under another user and must be able to pass through the parent folder to reach
  // the locked one.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const std::string doc = doc_;
  // The child reports through its exit status, since a failed expectation there would be recorded
  // only in the child's copy of the test state. Status 1 means the overwrite failed, 2 that the
  // new file was not refused as expected.
  const int status = as_unprivileged([&] {
    auto over = host::write_backup(folder / "existing.json", doc);
    if (!over || over.value() != true) return 1;
    auto fresh = host::write_backup(folder / "new.json", doc);
    if (fresh || fresh.error() != "E_KS_IO: Permission denied (os error 13)") return 2;
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file(folder / "existing.json"), doc_);
  // Writing in place keeps the file's mode, unlike the owner-only mode of a newly written backup.
  EXPECT_EQ(mode_of(folder / "existing.json"), 0666u) << "an overwritten file keeps its bits";
  EXPECT_FALSE(fs::exists(folder / "new.json"));
}

}  // namespace
}  // namespace hoststore_test
