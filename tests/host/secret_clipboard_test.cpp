/*
 * Checks the hash that recognises a copied secret, the copy and clear commands built on it, and
 * their locking together with the keystore. A copy writes the text through a connection and leaves
 * its hash in a slot; a later clear compares the clipboard's present text with that hash, empties
 * the clipboard on a match and forgets the hash. The clipboard is a FakeDesk in memory, shared by
 * the connections and by simulated other programs. The last test mixes these calls with keystore
 * saves and deletes on eight threads.
 */
#include "main/secret_clipboard.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <random>
#include <thread>

#include "keystore_fixture.h"
#include "main/keystore_commands.h"
#include "main/keystore_store.h"

namespace hoststore_test {
namespace {

// Bytes 0 to n-1, so n = 3 gives 00 01 02. The first byte is NUL, so the text has to travel with
// its length and not as a C string.
std::string bytes_upto(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(SecretHash, SipHashKnownAnswers) {
  // SipHash-2-4 reference values (key 00..0f, message 00..n-1) check the shared rounds; the
  // SipHash-1-3 values were computed with an independent implementation under the zero key.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  // k0 and k1 are the key bytes 00..07 and 08..0f read as little-endian words. SipHash works on
  // 8-byte blocks: length 0 has no message bytes, 1 a tail of one byte, and 15 a full block with
  // the longest tail, seven bytes.
  EXPECT_EQ(host::siphash_cd(2, 4, k0, k1, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(host::siphash_cd(2, 4, k0, k1, bytes_upto(1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(host::siphash_cd(2, 4, k0, k1, bytes_upto(15)), 0xa129ca6149be45e5ULL);
  struct Vector {
    std::string message;
    std::uint64_t hash;
  };
  // "abcdefgh" fills one block exactly and "abcdefghi" spills one byte into the next. The byte ff
  // shows up a char that is sign-extended when it is packed into a word.
  const std::vector<Vector> v13 = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL},
      {bytes_upto(15), 0xf30eb725bb91c9eaULL},
      {bytes_upto(64), 0x75e05fd5bbc870c6ULL},
      {"secret\xff", 0xbc4be6b52c87edddULL},
  };
  for (const auto& v : v13) EXPECT_EQ(host::siphash13(0, 0, v.message), v.hash) << v.message.size();
  // Every tail length against libsodium's SipHash-2-4.
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i);
  // Lengths 0 to 63 give tails of 0 to 7 bytes after zero to seven full blocks.
  for (std::size_t n = 0; n < 64; ++n) {
    const std::string m = bytes_upto(n);
    unsigned char out[8];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(m.data()), n, key);
    std::uint64_t want = 0;
    // libsodium writes the hash as little-endian bytes; folding from out[7] down to out[0] gives
    // the number on a machine of either byte order.
    for (int i = 7; i >= 0; --i) want = (want << 8) | out[i];
    EXPECT_EQ(host::siphash_cd(2, 4, k0, k1, m), want) << n;
  }
  // Two calls in one process must agree, or a clear could not recognise the text of an earlier
  // copy.
  EXPECT_EQ(host::secret_hash("phrase"), host::secret_hash("phrase"));
  EXPECT_NE(host::secret_hash("phrase"), host::secret_hash("phrase "));
}

// A clipboard shared by every connection and by "other programs".
struct FakeDesk {
  // Guards the state below, which connections in the stress test reach from several threads.
  std::mutex m;
  std::optional<std::string> text;  // none: no owner
  bool marked_secret = false;
  bool fail_open = false;
  int opens = 0;
  void other_program_copies(std::string t) {
    std::lock_guard lock(m);
    text = std::move(t);
    marked_secret = false;
  }
};

// Holds just a reference, so the desk must outlive the connection. The time-out of read_text is
// ignored because the answer is there at once.
class FakeConnection : public host::ClipboardConnection {
 public:
  explicit FakeConnection(FakeDesk& desk) : desk_(desk) {}
  bool set_secret_text(std::string_view t) override {
    std::lock_guard lock(desk_.m);
    desk_.text = std::string(t);
    desk_.marked_secret = true;
    return true;
  }
  std::optional<std::string> read_text(std::chrono::milliseconds) override {
    std::lock_guard lock(desk_.m);
    return desk_.text;
  }

 private:
  FakeDesk& desk_;
};

class SecretClipboard : public ::testing::Test {
 protected:
  SecretClipboard() {
    clip_.open = [this]() -> std::unique_ptr<host::ClipboardConnection> {
      std::lock_guard lock(desk_.m);
      // Counted before the failure check, so a failed attempt counts as an opening too.
      ++desk_.opens;
      if (desk_.fail_open) return nullptr;
      return std::make_unique<FakeConnection>(desk_);
    };
  }
  // Folds both outcomes into one string: a success gives its JSON value, "null", and a failure its
  // error code.
  std::string copy(std::string_view t) {
    auto r = host::copy_secret_in(clip_, hash_, t);
    return r ? r.value().dump() : r.error();
  }
  // A failed ASSERT here leaves this helper alone; the calling test runs on.
  void clear() { ASSERT_TRUE(host::clear_clipboard_if_ours_in(clip_, hash_)); }
  std::optional<std::string> desk_text() {
    std::lock_guard lock(desk_.m);
    return desk_.text;
  }

  // Declared before clip_ and so destroyed after it, since the connection clip_ keeps refers to
  // this desk.
  FakeDesk desk_;
  host::ClipboardSlot clip_;
  host::SecretHashSlot hash_;
};

TEST_F(SecretClipboard, SizeLimits) {
  EXPECT_EQ(copy(std::string(4096, 'w')), "null");
  EXPECT_EQ(copy(std::string(4097, 'w')), "E_CLIP");
  // The limit counts bytes, not characters: U+1EC7 takes three bytes in UTF-8, so 1366 of them
  // make 4098, above 4096.
  std::string three_byte;
  for (int i = 0; i < 1366; ++i) three_byte += "\u1ec7";
  EXPECT_EQ(copy(three_byte), "E_CLIP");
  EXPECT_EQ(copy(""), "E_CLIP");
  // The refused copies left the earlier text in place.
  EXPECT_EQ(desk_text(), std::string(4096, 'w'));
}

TEST_F(SecretClipboard, ClearTakesBackOnlyOurSecret) {
  struct Case {
    const char* name;
    std::function<void(FakeDesk&)> meanwhile;
    // nullopt means that nobody owns the clipboard, an empty string that it is owned but holds
    // nothing.
    std::optional<std::string> after;
  };
  // The comparison is by content, so the same text copied by another program is cleared as well. A
  // clipboard without an owner stays that way and is not given an empty text.
  const std::vector<Case> cases = {
      {"unchanged", [](FakeDesk&) {}, std::string()},
      {"other text copied", [](FakeDesk& d) { d.other_program_copies("mine"); }, "mine"},
      {"same text copied elsewhere", [](FakeDesk& d) { d.other_program_copies("w1 w2 w3"); },
       std::string()},
      {"clipboard emptied by its owner going away",
       [](FakeDesk& d) {
         std::lock_guard lock(d.m);
         d.text.reset();
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Copied anew for each row, because the clear at the end of the previous one forgot the hash.
    ASSERT_EQ(copy("w1 w2 w3"), "null") << c.name;
    c.meanwhile(desk_);
    clear();
    EXPECT_EQ(desk_text(), c.after) << c.name;
    EXPECT_FALSE(hash_.hash) << c.name << ": the hash is forgotten every time";
  }
}

TEST_F(SecretClipboard, ForgetsAfterOneClearAndComparesWithLatestCopy) {
  clear();  // nothing copied: nothing touched, no connection needed
  EXPECT_EQ(desk_.opens, 0);
  ASSERT_EQ(copy("first"), "null");
  ASSERT_EQ(copy("second"), "null");
  // This text was ours once, but the copy of "second" replaced its hash in the slot.
  desk_.other_program_copies("first");
  clear();
  EXPECT_EQ(desk_text(), "first") << "only the latest copy is ours";
  ASSERT_EQ(copy("third"), "null");
  clear();
  EXPECT_EQ(desk_text(), "");
  desk_.other_program_copies("third");
  clear();
  EXPECT_EQ(desk_text(), "third") << "a second clear does nothing";
}

TEST_F(SecretClipboard, ConnectionOpenedOnceAndRetriedAfterFailure) {
  desk_.fail_open = true;
  EXPECT_EQ(copy("x"), "E_CLIP");
  // A copy that did not reach the clipboard must leave no hash, or a later clear could take away a
  // text that was not ours.
  EXPECT_FALSE(hash_.hash);
  desk_.fail_open = false;
  EXPECT_EQ(copy("x"), "null");
  EXPECT_EQ(copy("y"), "null");
  clear();
  // One failed opening and one that worked; the copy of "y" and the clear use the connection
  // already open.
  EXPECT_EQ(desk_.opens, 2);
}

// Saves, deletes, copies and clears from several threads at once, with each thread taking the
// locks the way the commands and an update restart do. A deadlock shows as a hang (ctest's
// time-out); every call must answer.
class HostLockStress : public TempDataTest {};

TEST_F(HostLockStress, NoDeadlockUnderTheLockOrder) {
  FakeDesk desk;
  host::ClipboardSlot clip;
  clip.open = [&]() -> std::unique_ptr<host::ClipboardConnection> {
    return std::make_unique<FakeConnection>(desk);
  };
  host::SecretHashSlot hash;
  // The confirmation agrees at once, so no thread waits for a user.
  host::KeystoreEnv env{[] { return host::keystore_path("org.example.stress"); },
                        [](const host::ConfirmText&) { return true; }};
  const std::string docs[2] = {keystore_doc("Q" + digits('1')), keystore_doc("Q" + digits('2'))};
  std::atomic<int> answered{0};
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeded with the thread's number: the calls a thread makes are the same in each run, though
      // their interleaving is not.
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < kRounds; ++i) {
        switch (rng() % 5) {
          case 0:
            (void)host::ks_save_in(env, docs[rng() % 2], "en");
            break;
          case 1:
            (void)host::ks_delete_in(env, "en");
            break;
          case 2:
            (void)host::copy_secret_in(clip, hash, "phrase " + std::to_string(rng() % 3));
            break;
          case 3:
            (void)host::clear_clipboard_if_ours_in(clip, hash);
            break;
          default: {
            // An update restart: the keystore lock, then the clear inside it.
            std::lock_guard ks(host::KS_LOCK);
            (void)host::clear_clipboard_if_ours_in(clip, hash);
          }
        }
        ++answered;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(answered.load(), 8 * kRounds);
  auto loaded = host::ks_load_in(env);
  ASSERT_TRUE(loaded) << loaded.error();
  // null when a delete came last. Otherwise the store must hold one of the two documents whole,
  // not a mixture left by overlapping saves.
  if (!loaded.value().is_null()) {
    const std::string s = loaded.value().get<std::string>();
    EXPECT_TRUE(s == docs[0] || s == docs[1]);
  }
}

}  // namespace
}  // namespace hoststore_test
