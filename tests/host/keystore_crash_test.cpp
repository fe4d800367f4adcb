// Kills a writer at random moments in the middle of write_atomic onto the keystore path, and a
// replacing save at the moments the stored file changes, and checks after every kill that the
// file holds one whole document.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include "keystore_fixture.h"
#include "main/keystore_store.h"

extern char** environ;

namespace hoststore_test {
namespace {

class KeystoreCrashSafety : public TempDataTest {};

TEST_F(KeystoreCrashSafety, KilledWriterLeavesOldOrNewDocument) {
  constexpr int kKills = 300;
  auto path = host::keystore_path("org.example.crash");
  ASSERT_TRUE(path) << path.error();
  const fs::path target = path.value();
  const fs::path dir = target.parent_path();
  // Two documents of the largest accepted size, different in every block, so a torn file shows.
  std::string a = keystore_doc(digits('a'), std::string(60000, '1'));
  std::string b = keystore_doc(digits('b'), std::string(60000, '2'));
  a.resize(host::kKeystoreMaxBytes, ' ');
  b.resize(host::kKeystoreMaxBytes, ' ');
  ASSERT_TRUE(host::validate_keystore(a) && host::validate_keystore(b));
  ASSERT_FALSE(host::write_atomic(target, a));

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int saw_a = 0, saw_b = 0;
  for (int i = 0; i < kKills; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned n = 0;; ++n) {
        if (host::write_atomic(target, n % 2 ? a : b)) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own at kill " << i;
    const std::string now = read_file(target);
    ASSERT_TRUE(now == a || now == b)
        << "torn or empty file after kill " << i << " (" << now.size() << " bytes)";
    (now == a ? saw_a : saw_b)++;
  }
  // Leftover temporary files show kills that landed inside a write; they are hidden, beside the
  // target, and never counted as archives.
  int leftovers = 0;
  const std::regex temp_name(R"(\.keystore\.json\.\d+\.\d+-\d{9}\.tmp)");
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name == "keystore.json") continue;
    EXPECT_TRUE(std::regex_match(name, temp_name)) << name;
    ++leftovers;
  }
  std::cout << "[ figures  ] " << kKills << " kills during write_atomic: " << saw_a
            << " found the one document, " << saw_b << " the other, " << leftovers
            << " interrupted writes left a temporary file, 0 torn\n";
  EXPECT_GT(saw_a + saw_b, 0);
}

// A save over a different wallet, killed right after the keystore's name or an archive's changed,
// with every fsync of the saving process held back as on a slow disk. Whatever the moment, the
// name must hold the old or the new wallet: never nothing, never a torn file.
TEST_F(KeystoreCrashSafety, KilledReplacingSaveLeavesOldOrNewWallet) {
  constexpr int kRounds = 200;
  constexpr const char* kFsyncDelayMs = "10";
  auto path = host::keystore_path();
  ASSERT_TRUE(path) << path.error();
  const fs::path target = path.value();
  const std::string first = R"({"address":"Q)" + digits('a') +
                            R"(","crypto":{"cipher":"aes-256-gcm"},"id":"x","version":1})";
  ASSERT_FALSE(host::write_atomic(target, first));

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, target.parent_path().c_str(),
                                IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO),
            0);
  // The j-th change of "keystore.json" or an archive name since the probe started, or false when
  // none came within the bound.
  const auto wait_for_change = [&](int j) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    alignas(inotify_event) char buf[8192];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len ? e->name : "";
        if (name.starts_with("keystore.json") && --j == 0) return true;
      }
    }
    return false;
  };
  const auto drain = [&] {
    char buf[8192];
    while (::read(watch, buf, sizeof buf) > 0) {
    }
  };

  const std::string probe = DVRL_KEYSTORE_PROBE;
  std::mt19937 rng(4242);
  // Up to two saves' worth of changes: an archive and the new file, in whichever order.
  std::uniform_int_distribution<int> nth(1, 4);
  int missing = 0, torn = 0, old_wallet = 0, new_wallet = 0;
  for (int round = 0; round < kRounds; ++round) {
    drain();
    const std::string before = read_file(target);
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>("replace"),
                    const_cast<char*>(kFsyncDelayMs), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, probe.c_str(), nullptr, nullptr, argv, environ), 0);
    const bool changed = wait_for_change(nth(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(changed) << "no change of the stored file within 10 s in round " << round;
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the probe ended on its own in round " << round << " (status " << status << ")";
    if (!fs::exists(target)) {
      ++missing;
      ASSERT_FALSE(host::write_atomic(target, first));  // the next round replaces a wallet again
      continue;
    }
    const std::string now = read_file(target);
    if (!host::validate_keystore(now)) {
      ++torn;
      ASSERT_FALSE(host::write_atomic(target, first));
      continue;
    }
    (now == before ? old_wallet : new_wallet)++;
  }
  ::close(watch);
  std::cout << "[ figures  ] " << kRounds << " replacing saves killed as the stored file changed, "
            << "fsync held back " << kFsyncDelayMs << " ms: " << old_wallet
            << " left the old wallet, " << new_wallet << " a new one, " << missing
            << " no keystore.json, " << torn << " a torn file\n";
  EXPECT_EQ(missing, 0) << "rounds that ended with no keystore.json";
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace hoststore_test
