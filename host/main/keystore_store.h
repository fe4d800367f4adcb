// The files that hold wallet data: the per-user data directory, the stored keystore, the check a
// text must pass before the host stores it, the atomic write and the archives of replaced or
// removed keystores. The host never decrypts a keystore; it stores the page's text byte for byte.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "dvrl/result.h"

namespace host {

// Held for the whole of a keystore save or delete (dialog included) and by an update before it
// restarts the program. Lock order in the host: KS_LOCK, then the keystore's file lock
// (KeystoreFileLock), then the secret hash, then the clipboard.
extern std::mutex KS_LOCK;

// Holds the advisory lock on the hidden lock file beside a keystore, waiting for another process
// that holds it: KS_LOCK only serialises the threads of one process, and without a session bus
// two windows of the program can run. Take it right after KS_LOCK, for as long as KS_LOCK is held
// (lock order: KS_LOCK, this lock, the secret hash, the clipboard). When the lock file cannot be
// opened nothing is held: the directory then refuses the writes this lock would guard anyway.
class KeystoreFileLock {
 public:
  explicit KeystoreFileLock(const std::filesystem::path& keystore);
  ~KeystoreFileLock();
  KeystoreFileLock(const KeystoreFileLock&) = delete;
  KeystoreFileLock& operator=(const KeystoreFileLock&) = delete;

 private:
  int fd_ = -1;
};

inline constexpr std::size_t kKeystoreMaxBytes = 65536;
inline constexpr int kKeystoreMaxDepth = 128;
inline constexpr std::size_t kArchivePoolSize = 10;
inline constexpr std::string_view kKeystoreFileName = "keystore.json";
inline constexpr std::size_t kAddressDigits = 128;

// The data directory for an application identifier: XDG_DATA_HOME when it is an absolute path,
// else HOME (or the password database's home) joined with ".local/share". Every call creates it
// if missing and sets its mode to 0700.
[[nodiscard]] dvrl::Result<std::filesystem::path> wallet_dir(std::string_view app_id);
// The same for the compiled-in application identifier.
[[nodiscard]] dvrl::Result<std::filesystem::path> wallet_dir();

[[nodiscard]] dvrl::Result<std::filesystem::path> keystore_path(std::string_view app_id);
[[nodiscard]] dvrl::Result<std::filesystem::path> keystore_path();

// "E_KS_IO: " and the system's description of the error with " (os error N)".
std::string ks_io_error(std::error_code error);

inline constexpr std::string_view kKeystoreNotRegular = "E_KS_IO: not a regular file";

// The file's text, of at most kKeystoreMaxBytes + 1 bytes (so that a longer file fails
// validate_keystore as too big); none when it does not exist; "E_KS_IO: ..." for any other
// failure, including content that is not UTF-8 and a name that is not a regular file (a
// directory gives the system's text for one). Never blocks on a FIFO or a device.
[[nodiscard]] dvrl::Result<std::optional<std::string>> read_keystore(
    const std::filesystem::path& path);

// The host view of the document's address (128 lower-case hex digits), or "E_KS_TOO_BIG" /
// "E_KS_INVALID".
[[nodiscard]] dvrl::Result<std::string> validate_keystore(std::string_view text);

// Writes through a hidden temporary file in the target's directory (exclusive, 0600), flushed to
// disk and renamed over the target. Answers the system error, empty on success; on failure the
// temporary file is gone and the target untouched.
[[nodiscard]] std::error_code write_atomic(const std::filesystem::path& target,
                                           std::string_view bytes);

// write_atomic in two halves: the constructor writes and flushes the bytes to the hidden
// temporary file, commit() renames it over the target. Until commit() the target is untouched;
// the temporary file is removed on every failure and when the object goes without a commit.
class StagedFile {
 public:
  StagedFile(const std::filesystem::path& target, std::string_view bytes);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The system error of writing, empty once the bytes are on disk.
  std::error_code error() const { return error_; }
  // Once only: the writing error, or the rename's.
  [[nodiscard]] std::error_code commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path tmp_;
  std::error_code error_;
  bool pending_ = false;
};

// Wall-clock seconds, a hyphen and nine digits of nanoseconds ("0-000000000" before 1970).
std::string archive_timestamp();

// Renames the keystore to "<name>.<tag>-<timestamp>" beside it, then keeps only the 10 newest
// archive candidates.
[[nodiscard]] dvrl::Result<void> archive_keystore(const std::filesystem::path& keystore,
                                                  std::string_view tag);

// Stores `bytes` over an existing keystore and keeps the old file as "<name>.<tag>-<timestamp>",
// so that the keystore's name holds the old or the new document at every moment: the new one is
// written and flushed first, the archive is a hard link of the old file (same contents and mode),
// then the new one is renamed over the name and the pool pruned as by archive_keystore.
// "E_KS_IO: ..." on failure, and then the old file is stored as it was, without a new archive or
// a temporary file.
[[nodiscard]] dvrl::Result<void> replace_keystore(const std::filesystem::path& keystore,
                                                  std::string_view bytes, std::string_view tag);

// The next listed entry that counts as an archive of `file_name`, or none at the end.
std::optional<std::filesystem::path> next_archive_entry(std::filesystem::directory_iterator& it,
                                                        std::string_view file_name);
// Whether `a` is older than `b` by modification time (unreadable times count as 1970).
bool archive_age_order(const std::filesystem::path& a, const std::filesystem::path& b);

// Strict UTF-8 check (no overlongs, surrogates or values above U+10FFFF).
bool is_utf8(std::string_view bytes);

}  // namespace host
