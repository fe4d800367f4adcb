/*
 * Runs the wallet file commands for load, save and delete against a temporary data folder and
 * checks their answers, the dialogs they raise and the files they leave. A command gets its path
 * and its confirm callback through an environment object, so a test can script the user, hold a
 * dialog open or swap the path. Most tests put a file under the stored name, run a command, then
 * compare the answer as text and look for archives beside the file. The last parts use threads,
 * forked children and two separate processes to show that a failed or simultaneous save loses no
 * wallet.
 */
#include "main/keystore_commands.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "keystore_fixture.h"
#include "main/config.h"
#include "main/keystore_store.h"

namespace hoststore_test {
namespace {

using host::ConfirmText;
using host::Json;

// Records each question and answers from a script.
struct ScriptedUser {
  // Guards asked, because a command may call the confirm callback from a thread other than the
  // test's.
  std::mutex m;
  std::vector<ConfirmText> asked;
  bool answer = true;
  bool operator()(const ConfirmText& q) {
    std::lock_guard lock(m);
    asked.push_back(q);
    return answer;
  }
};

// Both members of env() are callbacks, and the confirm one reaches user_ through this, so a
// command must finish before the fixture is destroyed.
class KeystoreCommands : public TempDataTest {
 protected:
  host::KeystoreEnv env() {
    return {[] { return host::keystore_path("org.example.cmd"); },
            [this](const ConfirmText& q) { return user_(q); }};
  }
  fs::path dir() { return root_ / "data" / "org.example.cmd"; }
  fs::path file() { return dir() / "keystore.json"; }
  std::vector<std::string> archives(const std::string& tag) {
    std::vector<std::string> out;
    // A missing directory counts as no archives; without this check the iterator would throw.
    if (!fs::exists(dir())) return out;
    for (const auto& e : fs::directory_iterator(dir())) {
      const std::string n = e.path().filename();
      if (n.starts_with("keystore.json." + tag + "-")) out.push_back(n);
    }
    return out;
  }
  // Flattens success and failure into one string to compare. Success is dumped as JSON, so a null
  // result reads null and a text result comes out in quotes, while an error code has no quotes and
  // cannot be mistaken for stored text.
  static std::string answer(const host::CommandResult& r) {
    return r ? r.value().dump() : r.error();
  }

  ScriptedUser user_;
  const std::string a_ = keystore_doc("Q" + digits('a'));
  const std::string a2_ = keystore_doc("Q" + digits('a'), "ff");  // same wallet, other salt
  // The address has 10 + 110 + 8 = 128 digits after the Q, with distinct ends, so its label
  // Q0123456789…fedcba98 cannot be confused with that of a_ or a2_.
  const std::string b_ = keystore_doc("Q0123456789" + digits('c', 110) + "fedcba98");
};

TEST(KeystoreDialogText, LabelsAndLanguages) {
  const std::string addr = "0123456789" + digits('c', 110) + "fedcba98";
  // The address is passed without its Q: the label adds the letter, keeps the first 10 and the
  // last 8 digits and puts an ellipsis for the 110 between them.
  EXPECT_EQ(host::short_wallet_label(addr), "Q0123456789\u2026fedcba98");
  EXPECT_EQ(host::existing_wallet_or_unreadable(dvrl::Err("E_KS_INVALID"), false),
            "(the existing wallet file cannot be read)");
  EXPECT_EQ(host::existing_wallet_or_unreadable(dvrl::Err("E_KS_TOO_BIG"), true),
            "(tệp ví hiện có không đọc được)");

  struct LangCase {
    std::optional<std::string> lang;
    bool vi;
  };
  // Only the exact text vi selects Vietnamese. Another case, a trailing space, a region suffix, an
  // empty string or no value at all falls back to English.
  for (const auto& c : {LangCase{std::nullopt, false}, LangCase{"vi", true}, LangCase{"en", false},
                        LangCase{"VI", false}, LangCase{"vi ", false}, LangCase{"vi-VN", false},
                        LangCase{"", false}}) {
    EXPECT_EQ(host::dialog_lang_vi(c.lang), c.vi) << c.lang.value_or("(none)");
  }

  const auto en = host::replace_dialog_text(false, "OLD", "NEW");
  EXPECT_EQ(en.title, "Replace the wallet on this computer?");
  EXPECT_EQ(en.message,
            "This computer has wallet OLD.\nSaving will REPLACE it with wallet NEW.\n\nOnly "
            "continue if you just created or imported a wallet yourself. The old wallet file is "
            "kept in the app data folder.");
  EXPECT_EQ(en.ok + "|" + en.cancel, "Replace|Cancel");
  const auto vi = host::replace_dialog_text(true, "OLD", "NEW");
  EXPECT_EQ(vi.title, "Thay ví trên máy này?");
  EXPECT_EQ(vi.message,
            "Máy này đang có ví OLD.\nLưu sẽ THAY bằng ví NEW.\n\nChỉ đồng ý nếu chính bạn vừa "
            "tạo hoặc nhập ví. Tệp ví cũ vẫn được giữ lại trong thư mục dữ liệu của ứng dụng.");
  EXPECT_EQ(vi.ok + "|" + vi.cancel, "Thay ví|Hủy");
  const auto rm = host::remove_dialog_text(false, "");
  EXPECT_EQ(rm.title, "Remove wallet from this computer?");
  // The empty label leaves two spaces after the first word. The command passes such a label when
  // the stored file fails its checks, so this wording is what the user then sees.
  EXPECT_EQ(rm.message,
            "Wallet  will be removed from the app. Only do this if you have the recovery phrase "
            "or a backup file.");
  EXPECT_EQ(rm.ok + "|" + rm.cancel, "Remove|Cancel");
  const auto rmvi = host::remove_dialog_text(true, "L");
  EXPECT_EQ(rmvi.title, "Xóa ví khỏi máy này?");
  EXPECT_EQ(rmvi.message,
            "Ví L sẽ bị gỡ khỏi ứng dụng. Chỉ làm khi bạn đã có cụm từ khôi phục hoặc tệp sao "
            "lưu.");
  EXPECT_EQ(rmvi.ok + "|" + rmvi.cancel, "Xóa ví|Hủy");
}

TEST_F(KeystoreCommands, LoadAnswersNullTextOrError) {
  EXPECT_EQ(answer(host::ks_load_in(env())), "null");
  // Loading with nothing stored already creates the wallet directory, open to its owner only.
  EXPECT_EQ(mode_of(dir()), 0700u);
  write_file(file(), a_);
  auto loaded = host::ks_load_in(env());
  ASSERT_TRUE(loaded);
  // Taken as a plain string rather than through answer(), whose JSON dump would escape the quotes
  // inside the document.
  EXPECT_EQ(loaded.value().get<std::string>(), a_);  // byte for byte, not normalised
  // One digit short of a full address, which is enough to make the document invalid.
  write_file(file(), keystore_doc("Q" + digits('a', 127)));
  EXPECT_EQ(answer(host::ks_load_in(env())), "E_KS_INVALID");
  // A load that rejects the file must leave it in place, since it may be the user's only copy.
  EXPECT_TRUE(fs::exists(file()));
  write_file(file(), std::string(70000, ' '));
  EXPECT_EQ(answer(host::ks_load_in(env())), "E_KS_TOO_BIG");
  // Read only one byte past the limit: a character cut there is not a UTF-8 fault.
  write_file(file(), std::string(65536, ' ') + "\xc3\xa9");
  // The file has 65538 bytes, and a read of 65537 ends between the two bytes of the last
  // character. The size must therefore be judged before the encoding, or this would answer an
  // E_KS_IO error instead.
  EXPECT_EQ(answer(host::ks_load_in(env())), "E_KS_TOO_BIG");
  // The byte 0xFE occurs nowhere in UTF-8, and the file is far below the size limit, so the
  // decoding step is the one that fails.
  write_file(file(), "\xfe");
  EXPECT_THAT(answer(host::ks_load_in(env())), ::testing::StartsWith("E_KS_IO: "));
}

TEST_F(KeystoreCommands, StoredNameThatIsNoRegularFileFailsAtOnce) {
  // A FIFO would block open() or read() for ever (the window froze); /dev/zero never ends.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* error;
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "E_KS_IO: not a regular file"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "E_KS_IO: not a regular file"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); },
       "E_KS_IO: Is a directory (os error 21)"},
  };
  using Command = std::function<host::CommandResult()>;
  const std::pair<const char*, Command> commands[] = {
      {"ks_load", [this] { return host::ks_load_in(env()); }},
      {"ks_save", [this] { return host::ks_save_in(env(), a_, "en"); }},
      {"ks_delete", [this] { return host::ks_delete_in(env(), "en"); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    ASSERT_TRUE(host::wallet_dir("org.example.cmd"));
    c.make(file());
    for (const auto& [name, run] : commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + name);
      // The detached thread shares ownership of the promise, so it can still set its value after
      // this iteration has moved on. A future obtained from a promise also does not block in its
      // destructor, as one from std::async would.
      auto done = std::make_shared<std::promise<std::string>>();
      auto got = done->get_future();
      std::thread([done, run = run] { done->set_value(answer(run())); }).detach();
      if (got.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked";
        // Give a blocked reader a writer and an end, so the test can go on.
        const int w = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
        // Closing the only writer gives a reader blocked on the FIFO its end of file. O_NONBLOCK
        // makes the open above fail at once when no reader is waiting, so the test cannot hang
        // there itself.
        if (w >= 0) ::close(w);
        got.wait();
        continue;
      }
      EXPECT_EQ(got.get(), c.error);
    }
    EXPECT_TRUE(user_.asked.empty());
    EXPECT_TRUE(archives("old").empty() && archives("removed").empty());
    // symlink_status looks at the link itself, so this checks that the stored name survived and
    // not that its target exists.
    EXPECT_TRUE(fs::exists(fs::symlink_status(file())));
  }
}

TEST_F(KeystoreCommands, SaveWithoutStoredFileOrSameBytesAsksNothing) {
  EXPECT_EQ(answer(host::ks_save_in(env(), a_, "en")), "null");
  EXPECT_EQ(read_file(file()), a_);
  EXPECT_EQ(mode_of(dir()), 0700u);
  struct stat before {};
  ::stat(file().c_str(), &before);
  // File times come from a coarse kernel clock, so two writes in quick succession can carry the
  // same stamp. The pause lets the second write show.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(answer(host::ks_save_in(env(), a_, std::nullopt)), "null");
  struct stat after {};
  ::stat(file().c_str(), &after);
  EXPECT_TRUE(user_.asked.empty());
  EXPECT_TRUE(archives("old").empty());
  EXPECT_NE(before.st_mtim.tv_nsec + before.st_mtim.tv_sec * 1000000000L,
            after.st_mtim.tv_nsec + after.st_mtim.tv_sec * 1000000000L)
      << "identical content is written again";
}

TEST_F(KeystoreCommands, SaveOverDifferentDocumentAsksAndArchivesOrCancels) {
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> lang;
    bool replace;
    std::string stored_label;
  };
  const std::string la = "Qaaaaaaaaaa\u2026aaaaaaaa";
  // The comparison is by bytes and not by address: a2_ holds the same wallet as a_, yet the save
  // still asks, with the same label on both sides. A stored file that is too big or fails the
  // checks is named by a sentence in place of a label.
  const std::vector<Case> cases = {
      {"other wallet, replace", b_, "en", true, "Q0123456789\u2026fedcba98"},
      {"same wallet other salt, cancel", a2_, std::nullopt, false, la},
      {"unreadable stored file, replace", std::string(70000, '{'), "en", true,
       "(the existing wallet file cannot be read)"},
      {"no crypto, Vietnamese, cancel", R"({"address":"Q)" + digits('a') + R"("})", "vi", false,
       "(tệp ví hiện có không đọc được)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    ASSERT_TRUE(host::wallet_dir("org.example.cmd"));
    write_file(file(), c.stored);
    struct stat before {};
    ::stat(file().c_str(), &before);
    user_.asked.clear();
    user_.answer = c.replace;

    const std::string got = answer(host::ks_save_in(env(), a_, c.lang));
    ASSERT_EQ(user_.asked.size(), 1u) << c.name;
    // An optional without a value compares unequal to any text, so a missing language counts as
    // English here too.
    const bool vi = c.lang == "vi";
    const auto expected = host::replace_dialog_text(vi, c.stored_label, la);
    EXPECT_EQ(user_.asked[0].title, expected.title) << c.name;
    EXPECT_EQ(user_.asked[0].message, expected.message) << c.name;
    EXPECT_EQ(user_.asked[0].ok, vi ? "Thay ví" : "Replace") << c.name;
    if (c.replace) {
      EXPECT_EQ(got, "null") << c.name;
      EXPECT_EQ(read_file(file()), a_) << c.name;
      const auto old = archives("old");
      ASSERT_EQ(old.size(), 1u) << c.name;
      // The archive must keep every byte, even of the 70000-byte file that the save could not read
      // as a wallet.
      EXPECT_EQ(read_file(dir() / old[0]), c.stored) << c.name;
    } else {
      EXPECT_EQ(got, "E_CANCELLED") << c.name;
      EXPECT_EQ(read_file(file()), c.stored) << c.name;
      struct stat after {};
      ::stat(file().c_str(), &after);
      // Cancelling must not rewrite the file, not even with the same content.
      EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << c.name;
      EXPECT_TRUE(archives("old").empty()) << c.name;
    }
  }
}

// A replace that fails at any step answers the error with the old wallet still stored under its
// name, and leaves no new archive and no temporary file. Each case fails one step in a child
// process: the write (a file size limit), the archive's hard link (a file of another user that
// this one may read but not write), the listing of the directory (no read permission).
TEST_F(KeystoreCommands, FailedReplaceLeavesTheOldWalletStored) {
  constexpr uid_t kNobody = 65534;
  // Root passes permission checks that stop other users, so a child of root has to give up its
  // identity before the permission cases can fail.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void()> prepare;  // in the parent, as the test's user
    std::function<void()> limit;    // in the child, before the save
    std::string error;
  };
  // The order matters: once setuid has dropped root, the process may no longer change its groups.
  // Exit status 90 makes the parent's status check fail, so a failed drop is not taken for a
  // result of the save.
  const auto unprivileged = [root] {
    if (root &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(90);
    }
  };
  const auto give_to_nobody = [this, root] {
    if (!root) return;
    // Walks from the wallet directory up to and including root_, so that the child can still pass
    // through and write there after changing user. Without root nothing needs to change, as the
    // test's user owns these paths already.
    for (fs::path p = dir(); p != root_.parent_path(); p = p.parent_path()) {
      ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0) << p;
    }
    for (const auto& e : fs::directory_iterator(dir())) {
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
    }
  };
  const Case cases[] = {
      {"write fails", false, [] {},
       [] {
         ::signal(SIGXFSZ, SIG_IGN);
         // The document is longer than 64 bytes, so writing it hits the limit. SIGXFSZ would kill
         // the child by default; with it ignored, the write returns the error that the case
         // expects. The limit does not apply to the pipe that carries the answer back.
         const rlimit small{64, 64};
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       "E_KS_IO: File too large (os error 27)"},
      {"hard link refused", true,
       [&] {
         give_to_nobody();
         // Linux with fs.protected_hardlinks set refuses a hard link to another user's file unless
         // the caller may both read and write it. Mode 0644 lets the child read the old wallet, so
         // the save gets as far as the archive step before it fails.
         ASSERT_EQ(::lchown(file().c_str(), 0, 0), 0);
         ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
       },
       unprivileged, "E_KS_IO: Operation not permitted (os error 1)"},
      {"listing refused", false,
       [&] {
         give_to_nobody();
         // Write and search without read: files can still be opened and created by name, but the
         // directory cannot be listed.
         ASSERT_EQ(::chmod(dir().c_str(), 0300), 0);
       },
       unprivileged, "E_KS_IO: Permission denied (os error 13)"},
  };
  // The path without wallet_dir, which would give the directory its mode 0700 back.
  host::KeystoreEnv fixed = env();
  fixed.path = [this]() -> dvrl::Result<fs::path> { return file(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      std::cout << "[ skipped  ] " << c.name << ": needs a file of another user\n";
      continue;
    }
    fs::remove_all(dir());
    ASSERT_TRUE(host::wallet_dir("org.example.cmd"));
    write_file(file(), b_);
    c.prepare();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The size limit and the change of user cannot be undone by the process that makes them, so
    // they are confined to a child. Questions asked there are recorded in the child's copy of
    // user_, and only the pipe brings its answer back.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      c.limit();
      const std::string got = answer(host::ks_save_in(fixed, a_, "en"));
      (void)!::write(out[1], got.data(), got.size());
      ::_exit(0);
    }
    ::close(out[1]);
    // The parent has closed its own write end first; otherwise read would never report the end,
    // even after the child exits.
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::chmod(dir().c_str(), 0700);

    EXPECT_EQ(got, c.error);
    EXPECT_EQ(read_file(file()), b_) << "the old wallet is stored under its name";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename());
    // The lock file is expected to stay behind. Any other name here would be a leftover temporary
    // file or an archive of a replace that did not happen.
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("keystore.json", ".keystore.json.lock"));
  }
}

TEST_F(KeystoreCommands, SaveRefusesBadDocumentBeforeTouchingDisk) {
  // With a plain file where the data directory belongs, any access below it fails. The first two
  // saves still answer with document errors, which shows that the document is checked before the
  // path is used.
  write_file(root_ / "data", "not a directory");
  EXPECT_EQ(answer(host::ks_save_in(env(), "{}", "en")), "E_KS_INVALID");
  // One byte over the limit of 65536. Blanks are no valid document either, so this also fixes that
  // size is checked before content.
  EXPECT_EQ(answer(host::ks_save_in(env(), std::string(65537, ' '), "en")), "E_KS_TOO_BIG");
  EXPECT_EQ(answer(host::ks_save_in(env(), a_, "en")), "E_KS_IO: Not a directory (os error 20)");
  EXPECT_EQ(answer(host::ks_delete_in(env(), "en")), "E_KS_IO: Not a directory (os error 20)");
  EXPECT_EQ(answer(host::ks_load_in(env())), "E_KS_IO: Not a directory (os error 20)");
}

TEST_F(KeystoreCommands, Delete) {
  // Deleting when nothing is stored counts as success, and the directory is created all the same.
  EXPECT_EQ(answer(host::ks_delete_in(env(), "en")), "true");
  EXPECT_TRUE(user_.asked.empty()) << "nothing stored: no dialog";
  ASSERT_TRUE(fs::is_directory(dir()));

  write_file(file(), b_);
  user_.answer = false;
  // A refused delete is a normal answer of false, unlike a refused save, which answers the error
  // E_CANCELLED.
  EXPECT_EQ(answer(host::ks_delete_in(env(), "vi")), "false");
  ASSERT_EQ(user_.asked.size(), 1u);
  EXPECT_EQ(user_.asked[0].message,
            host::remove_dialog_text(true, "Q0123456789\u2026fedcba98").message);
  EXPECT_EQ(read_file(file()), b_);

  user_.answer = true;
  EXPECT_EQ(answer(host::ks_delete_in(env(), "en")), "true");
  EXPECT_EQ(answer(host::ks_load_in(env())), "null");
  // The deleted wallet is kept under an archive name, so a load finds nothing while the bytes
  // remain on disk.
  ASSERT_EQ(archives("removed").size(), 1u);

  write_file(file(), "{}");  // fails the checks: the label is empty
  EXPECT_EQ(answer(host::ks_delete_in(env(), std::nullopt)), "true");
  EXPECT_EQ(user_.asked.back().message, host::remove_dialog_text(false, "").message);
  // The second removal must get a name of its own and not overwrite the first archive.
  EXPECT_EQ(archives("removed").size(), 2u);
}

TEST_F(KeystoreCommands, ConcurrentSavesSerialiseAndSecondComparesWithFirst) {
  // The first save waits in its dialog; the second must wait for the lock, then see the first's
  // document and ask about it.
  ASSERT_TRUE(host::wallet_dir("org.example.cmd"));
  write_file(file(), b_);
  std::promise<void> first_in_dialog;
  std::promise<void> release_first;
  auto release = release_first.get_future().share();
  std::atomic<int> questions{0};
  std::vector<std::string> seen_labels(2);
  host::KeystoreEnv slow = env();
  slow.confirm = [&](const ConfirmText& q) {
    // The atomic increment gives each question its own number, so only the first one blocks and
    // each writes its own slot of seen_labels.
    const int n = questions++;
    seen_labels[static_cast<std::size_t>(n)] = q.message;
    if (n == 0) {
      first_in_dialog.set_value();
      release.wait();
    }
    return true;
  };
  auto first =
      std::async(std::launch::async, [&] { return answer(host::ks_save_in(slow, a_, "en")); });
  // Once the dialog is open, the first save is known to be under way; starting the second earlier
  // could let it win the lock.
  ASSERT_EQ(first_in_dialog.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  auto second =
      std::async(std::launch::async, [&] { return answer(host::ks_save_in(slow, a2_, "en")); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the second save must wait while the first holds the lock";
  release_first.set_value();
  EXPECT_EQ(first.get(), "null");
  EXPECT_EQ(second.get(), "null");
  ASSERT_EQ(questions.load(), 2);
  EXPECT_THAT(seen_labels[0], ::testing::HasSubstr("wallet Q0123456789\u2026fedcba98."));
  // The stored file goes from b_ to a_ and then to a2_. The second dialog must name a_, which
  // shows that the comparison was made after the lock was obtained, and both b_ and a_ end up as
  // archives.
  EXPECT_THAT(seen_labels[1], ::testing::HasSubstr("has wallet Qaaaaaaaaaa\u2026aaaaaaaa."));
  EXPECT_EQ(read_file(file()), a2_);
  EXPECT_EQ(archives("old").size(), 2u);
}

// Two windows of the program (no session bus, so no single-instance guard) saving different
// wallets at the same time: every wallet that a save stored and another replaced must have been
// named in a replace dialog or be kept as an archive; none may vanish unasked.
TEST_F(TempDataTest, TwoProcessesSavingAtOnceLoseNoWallet) {
  constexpr int kRounds = 300;
  const std::string probe = DVRL_KEYSTORE_PROBE;
  // Both processes are started before either is read, so their saves overlap. Output is then read
  // one process at a time, with the other's lines waiting in its pipe.
  FILE* procs[2] = {::popen((probe + " a " + std::to_string(kRounds)).c_str(), "r"),
                    ::popen((probe + " b " + std::to_string(kRounds)).c_str(), "r")};
  ASSERT_TRUE(procs[0] && procs[1]);
  std::set<std::string> saved, asked;
  std::vector<std::string> errors;
  for (FILE* p : procs) {
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (l.starts_with("saved "))
        saved.insert(l.substr(6));
      else if (l.starts_with("asked "))
        asked.insert(l.substr(6));
      else
        errors.push_back(l);
    }
    EXPECT_EQ(::pclose(p), 0);
  }
  EXPECT_THAT(errors, ::testing::IsEmpty());
  // The set merges equal labels, so a count of 600 also requires that all saves of both processes
  // used different wallets.
  EXPECT_EQ(saved.size(), 2u * kRounds);

  const fs::path dir = root_ / "data" / host::config().identifier;
  auto label_of = [](const fs::path& file) {
    auto address = host::validate_keystore(read_file(file));
    // A file that fails the checks gets a placeholder label, so a damaged archive does not vouch
    // for the wallet it should hold.
    return address ? host::short_wallet_label(address.value()) : std::string("?");
  };
  const std::string final_label = label_of(dir / "keystore.json");
  std::set<std::string> archived;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("keystore.json.old-")) {
      archived.insert(label_of(e.path()));
    }
  }
  std::vector<std::string> lost;
  for (const auto& label : saved) {
    // A wallet is accounted for if it is the one finally stored, was named in a dialog or is found
    // in an archive. This needs no knowledge of how the saves of the two processes interleaved.
    if (label != final_label && !asked.count(label) && !archived.count(label)) {
      lost.push_back(label);
    }
  }
  EXPECT_THAT(lost, ::testing::IsEmpty()) << "replaced without a dialog or an archive";
}

}  // namespace
}  // namespace hoststore_test
