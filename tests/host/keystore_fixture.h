// A private temporary data area per test: XDG_DATA_HOME and HOME point into it and are restored.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_files.h"

namespace hoststore_test {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::write_file;

// Runs each test against its own directory tree, with HOME and XDG_DATA_HOME pointing into it. The
// old values are captured while the fixture object is built, before SetUp changes them, and put
// back when it is destroyed, after TearDown has removed the tree. The free helpers build keystore
// text for the tests.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty if the variable was unset, which the destructor must tell apart from one set to "".
  std::optional<std::string> value_;
};

class TempDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host_test::make_temp_dir("hoststore-");
    ASSERT_FALSE(root_.empty());
    // Only home is made; data stays absent until a test or the code it calls creates it.
    fs::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path root_;
  SavedEnv home_{"HOME"};
  SavedEnv xdg_{"XDG_DATA_HOME"};
};

// A keystore document as the core writes it, for a given address text.
inline std::string keystore_doc(const std::string& address, const std::string& salt = "00") {
  // Both arguments go in unescaped, so a quote or backslash in them would change the JSON itself.
  return R"({"address":")" + address +
         R"(","crypto":{"cipher":"aes-256-gcm","ciphertext":"ab","cipherparams":{"iv":"01"},)"
         R"("kdf":"argon2id","kdfparams":{"dklen":32,"m":65536,"p":1,"salt":")" +
         salt + R"(","t":3}},"id":"x","version":1})";
}

inline std::string digits(char c, std::size_t n = 128) { return std::string(n, c); }

}  // namespace hoststore_test
