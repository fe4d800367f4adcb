// Kills a writer at random moments in the middle of write_atomic onto the keystore path and
// checks after every kill that the file holds one whole document.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include "keystore_fixture.h"
#include "main/keystore_store.h"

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

}  // namespace
}  // namespace hoststore_test
