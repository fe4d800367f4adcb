/*
 * Checks the host's wallet file store: validating document text, finding the wallet directory,
 * reading, atomic writing, and archiving with a limit on old copies. The text checks need no
 * files; the others run in a fresh temporary tree per test. Many expectations are exact error
 * texts with the system's own number and wording, so they are tied to Linux and its usual C
 * library messages. The archive tests set modification times by hand, so the order of removal does
 * not depend on how fast they run.
 */
#include "main/keystore_store.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "keystore_fixture.h"

namespace hoststore_test {
namespace {

using host::validate_keystore;

const std::string kHex = "0123456789abcdefABCDEF";

// Cycles through the 22 characters of kHex to reach 128 digits: five full rounds and then 18 more,
// ending in "B". Both letter cases occur, so a missing lower-casing step shows up.
std::string mixed_digits() {
  std::string d;
  for (std::size_t i = 0; i < 128; ++i) d.push_back(kHex[i % kHex.size()]);
  return d;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Size must be at least the document's own length, as the subtraction is unsigned and would wrap.
// Trailing spaces are valid after JSON, so only the size can decide the result.
std::string padded_to(std::size_t size) {
  std::string doc = keystore_doc(digits('a'));
  doc.append(size - doc.size(), ' ');
  return doc;
}

// The outer object is the first level and the arrays supply the rest: nested(128) is one object
// around 127 arrays. Depth must be at least 1.
std::string nested(int depth) {
  return R"({"address":")" + digits('a') + R"(","crypto":{},"deep":)" +
         std::string(static_cast<std::size_t>(depth - 1), '[') +
         std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

struct ValidateCase {
  const char* name;
  std::string text;
  std::string expected;  // the host view, or the error text
};

TEST(KeystoreValidate, Table) {
  const std::string a = digits('a');
  // Address prefixes come off in a fixed order, every 0x and then every Q, and exactly 128 hex
  // digits must remain. The oversized garbage expects E_KS_TOO_BIG rather than E_KS_INVALID, so
  // the size has to be judged before the text is parsed.
  const std::vector<ValidateCase> cases = {
      {"plain", keystore_doc("Q" + a), a},
      {"two 0x, two Q, mixed case", keystore_doc("0x0xQQ" + mixed_digits()), lower(mixed_digits())},
      {"bare digits", keystore_doc(a), a},
      {"Q then 0x keeps the x", keystore_doc("Q0x" + a), "E_KS_INVALID"},
      {"lower-case q stays", keystore_doc("q" + a), "E_KS_INVALID"},
      {"127 digits", keystore_doc("Q" + digits('a', 127)), "E_KS_INVALID"},
      {"129 digits", keystore_doc("Q" + digits('a', 129)), "E_KS_INVALID"},
      {"non-hex digit", keystore_doc("Q" + digits('a', 127) + "g"), "E_KS_INVALID"},
      {"address a number", R"({"address":12,"crypto":{}})", "E_KS_INVALID"},
      {"crypto a string", R"({"address":")" + a + R"(","crypto":"x"})", "E_KS_INVALID"},
      {"crypto an array", R"({"address":")" + a + R"(","crypto":[]})", "E_KS_INVALID"},
      {"no crypto", R"({"address":")" + a + R"("})", "E_KS_INVALID"},
      {"nested address does not count", R"({"crypto":{"address":")" + a + R"("}})", "E_KS_INVALID"},
      {"later duplicate wins", R"({"address":")" + a + R"(","crypto":{},"crypto":1})",
       "E_KS_INVALID"},
      {"only crypto and address", R"({"crypto":{},"address":")" + a + R"("})", a},
      {"extra members", R"({"address":")" + a + R"(","crypto":{"x":[1,{"y":null}]},"z":true})", a},
      {"top-level array", "[" + keystore_doc(a) + "]", "E_KS_INVALID"},
      {"trailing text", keystore_doc(a) + " x", "E_KS_INVALID"},
      {"second value", keystore_doc(a) + "{}", "E_KS_INVALID"},
      {"trailing white space", keystore_doc(a) + " \n\t\r ", a},
      {"not JSON", "address: Q" + a, "E_KS_INVALID"},
      {"empty", "", "E_KS_INVALID"},
      {"depth 128", nested(128), a},
      {"depth 129", nested(129), "E_KS_INVALID"},
      {"65,536 bytes", padded_to(65536), a},
      {"65,537 bytes", padded_to(65537), "E_KS_TOO_BIG"},
      {"65,537 bytes of garbage", std::string(65537, 'x'), "E_KS_TOO_BIG"},
  };
  for (const auto& c : cases) {
    auto got = validate_keystore(c.text);
    // Success and failure share one column: a wrongly accepted document prints its address here, a
    // wrongly refused one its error.
    EXPECT_EQ(got ? got.value() : got.error(), c.expected) << c.name;
  }
}

class KeystoreDir : public TempDataTest {};

TEST_F(KeystoreDir, ResolvesFromXdgOrHome) {
  struct Case {
    const char* name;
    // Without a value the variable is unset; an empty string sets it to nothing. Both must fall
    // back to HOME.
    std::optional<std::string> xdg;
    fs::path expected;
  };
  // The last three cases share one directory: the first has to create it with its missing parents,
  // the other two find it already there.
  const std::vector<Case> cases = {
      {"absolute XDG_DATA_HOME", (root_ / "xdg").string(), root_ / "xdg" / "org.example.w"},
      {"relative XDG_DATA_HOME", "rel/data", root_ / "home/.local/share/org.example.w"},
      {"empty XDG_DATA_HOME", "", root_ / "home/.local/share/org.example.w"},
      {"no XDG_DATA_HOME", std::nullopt, root_ / "home/.local/share/org.example.w"},
  };
  for (const auto& c : cases) {
    if (c.xdg) {
      ::setenv("XDG_DATA_HOME", c.xdg->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    auto dir = host::wallet_dir("org.example.w");
    ASSERT_TRUE(dir) << c.name << ": " << dir.error();
    EXPECT_EQ(dir.value(), c.expected) << c.name;
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.name;
    EXPECT_EQ(mode_of(c.expected), 0700u) << c.name;
    auto ks = host::keystore_path("org.example.w");
    ASSERT_TRUE(ks);
    EXPECT_EQ(ks.value(), c.expected / "keystore.json");
  }
}

TEST_F(KeystoreDir, RestoresMode0700OnEveryCall) {
  const fs::path dir = root_ / "data" / "org.example.w";
  ASSERT_TRUE(host::wallet_dir("org.example.w"));
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Proves the chmod took effect; without this, the final check could pass with nothing restored.
  ASSERT_EQ(mode_of(dir), 0755u);
  // The lookup goes through keystore_path on purpose: it must reset the directory's mode just as
  // wallet_dir does.
  ASSERT_TRUE(host::keystore_path("org.example.w"));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(KeystoreDir, UncreatableDirectoryIsAnIoError) {
  // XDG_DATA_HOME names this path, so the wallet directory would have to be created beneath a
  // regular file.
  write_file(root_ / "data", "a file where the directory should be");
  auto dir = host::wallet_dir("org.example.w");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "E_KS_IO: Not a directory (os error 20)");
}

TEST_F(KeystoreDir, ReadKeystore) {
  const fs::path p = root_ / "keystore.json";
  auto missing = host::read_keystore(p);
  ASSERT_TRUE(missing);
  // A missing file is a success holding no text, so callers can tell "no wallet yet" from a failed
  // read.
  EXPECT_FALSE(missing.value());

  write_file(p, "caf\xc3\xa9 {}");
  auto ok = host::read_keystore(p);
  ASSERT_TRUE(ok && ok.value());
  EXPECT_EQ(*ok.value(), "caf\xc3\xa9 {}");

  // Four ways to break UTF-8: a byte it never uses, a sequence cut short, an encoded surrogate and
  // an overlong form.
  for (const std::string bad : {"\xff{}", "\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    write_file(p, bad);
    auto got = host::read_keystore(p);
    ASSERT_FALSE(got) << "invalid UTF-8 is never treated as missing";
    EXPECT_EQ(got.error(),
              "E_KS_IO: Invalid or incomplete multibyte or wide character (os error 84)");
  }

  // The file has to go first, because create_directory cannot replace it.
  fs::remove(p);
  fs::create_directory(p);
  auto dir = host::read_keystore(p);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "E_KS_IO: Is a directory (os error 21)");
}

TEST(KeystoreStoreText, TimestampAndIoError) {
  // A number without leading zeros, a dash, then exactly nine digits.
  const std::regex form("(0|[1-9][0-9]*)-[0-9]{9}");
  std::vector<std::string> stamps;
  for (int i = 0; i < 50; ++i) stamps.push_back(host::archive_timestamp());
  for (const auto& s : stamps) EXPECT_TRUE(std::regex_match(s, form)) << s;
  // Only the first and last of the 50 are compared, so equal neighbours would not fail the test.
  EXPECT_NE(stamps.front(), stamps.back());
  EXPECT_EQ(host::ks_io_error(std::error_code(ENOSPC, std::system_category())),
            "E_KS_IO: No space left on device (os error 28)");
}

class KeystoreWrite : public TempDataTest {};

TEST_F(KeystoreWrite, ReplacesTargetWithPrivateFileAndLeavesNoTemporary) {
  const fs::path target = root_ / "keystore.json";
  // The old file is made readable by others, so a mode copied from it would fail the 0600 check.
  write_file(target, "old");
  ::chmod(target.c_str(), 0644);
  // The mask belongs to the whole process and is put back right after the call. With 022 a file
  // created as 0666 would end up 0644, so 0600 must be asked for explicitly.
  const mode_t old_mask = ::umask(022);
  // The result is an error code, so false means the write succeeded.
  EXPECT_FALSE(host::write_atomic(target, "new bytes"));
  ::umask(old_mask);
  EXPECT_EQ(read_file(target), "new bytes");
  EXPECT_EQ(mode_of(target), 0600u);
  // The two entries are the target and home; a leftover temporary file would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);  // + home
}

TEST_F(KeystoreWrite, FailuresLeaveTargetAndNoTemporary) {
  // A missing directory: nothing created.
  auto ec = host::write_atomic(root_ / "absent" / "keystore.json", "x");
  EXPECT_EQ(ec.value(), ENOENT);
  // A directory in the target's place: the rename fails and the temporary file is removed.
  const fs::path dir = root_ / "data";
  fs::create_directories(dir / "keystore.json" / "inner");
  ec = host::write_atomic(dir / "keystore.json", "x");
  // Several codes are accepted, since what matters is that the rename is refused, not which reason
  // the system gives.
  EXPECT_TRUE(ec.value() == EISDIR || ec.value() == ENOTEMPTY || ec.value() == EEXIST)
      << ec.message();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_THAT(left, ::testing::ElementsAre("keystore.json"));
}

class KeystoreArchive : public TempDataTest {
 protected:
  void SetUp() override {
    // The base must run first, as it creates root_.
    TempDataTest::SetUp();
    dir_ = root_ / "data";
    fs::create_directories(dir_);
  }
  // An entry with the given name and modification time (seconds since 1970).
  void entry(const std::string& name, long seconds) {
    write_file(dir_ / name, name);
    // Access time, then modification time. They are set after the write, which would otherwise
    // stamp the file with the current time.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted to make indexing
    // repeatable.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(KeystoreArchive, PoolKeepsTheTenNewest) {
  struct Case {
    const char* name;
    int present;  // archives before the call, oldest first
    int removed;  // how many of the oldest disappear
  };
  // The archived file itself joins the pool. With 12 present the total is 13, so the three oldest
  // go and ten stay; with 9 present the total is exactly ten and nothing goes.
  for (const Case& c : {Case{"ten after the rename", 9, 0}, Case{"the eleventh", 10, 1},
                        Case{"the thirteenth", 12, 3}}) {
    // Each case starts from an empty directory, or the survivors of the one before would be
    // counted too.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (int i = 0; i < c.present; ++i) {
      // Alternate the tags: the pool is shared.
      entry("keystore.json." + std::string(i % 2 ? "old" : "removed") + "-" +
                std::to_string(1000 + i) + "-000000000",
            1000 + i);
    }
    // Its time, 5000, is later than that of any prepared archive (1011 at most), so it is the
    // newest in the pool.
    entry("keystore.json", 5000);
    ASSERT_TRUE(host::archive_keystore(dir_ / "keystore.json", "old")) << c.name;
    const auto left = names();
    EXPECT_EQ(left.size(), 10u) << c.name;
    for (int i = 0; i < c.present; ++i) {
      const bool kept = std::any_of(left.begin(), left.end(), [&](const std::string& n) {
        // Searches for the number between dashes, so the alternating tag does not matter.
        return n.find("-" + std::to_string(1000 + i) + "-") != std::string::npos;
      });
      EXPECT_EQ(kept, i >= c.removed) << c.name << " archive " << i;
    }
    EXPECT_FALSE(fs::exists(dir_ / "keystore.json"));
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) {
      return std::regex_match(n, std::regex(R"(keystore\.json\.old-\d+-\d{9})"));
    })) << c.name;
  }
}

TEST_F(KeystoreArchive, TemporaryEntriesNeverCountOtherMatchesDo) {
  for (int i = 0; i < 10; ++i) entry("keystore.json.old-" + std::to_string(i) + "-0", 2000 + i);
  // This and the other entries that must not count get time 1, the oldest here, so they would be
  // the first deleted if they were counted by mistake.
  entry("keystore.json.x.tmp", 1);       // never counted, never deleted
  entry(".keystore.json.1.2-3.tmp", 1);  // hidden temporary file
  entry("keystore.json.anything", 100);  // counted like an archive, and the oldest
  entry("keystore.jsonX", 1);            // no dot after the name
  entry("keystore.json", 9000);
  ASSERT_TRUE(host::archive_keystore(dir_ / "keystore.json", "removed"));
  const auto left = names();
  EXPECT_THAT(left, ::testing::Contains("keystore.json.x.tmp"));
  EXPECT_THAT(left, ::testing::Contains(".keystore.json.1.2-3.tmp"));
  EXPECT_THAT(left, ::testing::Contains("keystore.jsonX"));
  EXPECT_THAT(left, ::testing::Not(::testing::Contains("keystore.json.anything")));
  EXPECT_THAT(left, ::testing::Not(::testing::Contains("keystore.json.old-0-0")));
  // Ten numbered archives, keystore.json.anything and the new archive make 12. Dropping the two
  // oldest, at times 100 and 2000, leaves ten, beside three entries that never counted.
  EXPECT_EQ(left.size(), 3u + 10u);
}

TEST_F(KeystoreArchive, KeepsContentsModeAndDistinctNames) {
  write_file(dir_ / "keystore.json", "first");
  ::chmod((dir_ / "keystore.json").c_str(), 0640);
  ASSERT_TRUE(host::archive_keystore(dir_ / "keystore.json", "old"));
  write_file(dir_ / "keystore.json", "second");
  // Same tag, moments later: a repeated name would let the second archive overwrite the first.
  ASSERT_TRUE(host::archive_keystore(dir_ / "keystore.json", "old"));
  const auto left = names();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NE(left[0], left[1]);
  // Joining in sorted order also checks that the earlier archive's name sorts first.
  EXPECT_EQ(read_file(dir_ / left[0]) + read_file(dir_ / left[1]), "firstsecond");
  const auto first = read_file(dir_ / left[0]) == "first" ? left[0] : left[1];
  // 0640 is not the 0600 that write_atomic gives, so the file's own mode must survive archiving.
  EXPECT_EQ(mode_of(dir_ / first), 0640u);
}

TEST_F(KeystoreArchive, Failures) {
  auto missing = host::archive_keystore(dir_ / "keystore.json", "old");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "E_KS_IO: No such file or directory (os error 2)");
  // A bare file name has no directory part, which is reported with a fixed text and no system
  // error number.
  auto no_dir = host::archive_keystore("keystore.json", "old");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "E_KS_IO: no dir");
}

TEST_F(KeystoreArchive, AgeOrderTreatsUnreadableTimesAs1970) {
  entry("a", 10);
  entry("b", 20);
  EXPECT_TRUE(host::archive_age_order(dir_ / "a", dir_ / "b"));
  EXPECT_FALSE(host::archive_age_order(dir_ / "b", dir_ / "a"));
  // The missing file counts as time 0, so it is older than "a" at 10 seconds.
  EXPECT_TRUE(host::archive_age_order(dir_ / "missing", dir_ / "a"));
  // Equal entries must compare false, as std::sort requires of an ordering.
  EXPECT_FALSE(host::archive_age_order(dir_ / "a", dir_ / "a"));
}

}  // namespace
}  // namespace hoststore_test
