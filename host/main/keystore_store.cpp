/*
 * Locates the wallet directory, reads and checks keystore text, and replaces, archives and prunes
 * keystore files. New bytes pass through StagedFile, which fills a temporary file beside the
 * target and then renames it, so a reader finds the old or the new file whole. The storing
 * functions take bytes as given and do not call validate_keystore; that check is the caller's
 * step. Archive names are built and recognised from the same file name, so archive_path and
 * next_archive_entry must change together. No function here takes KS_LOCK or KeystoreFileLock: a
 * caller holds them across its whole sequence of calls.
 */
#include "main/keystore_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/config.h"

namespace host {

std::mutex KS_LOCK;

namespace fs = std::filesystem;

namespace {

// For ENOENT this gives "No such file or directory (os error 2)".
std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// An empty HOME counts as unset, and the password database is asked instead.
std::optional<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no size to suggest; 16384 bytes serve then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    // pw_dir points into buf, so the text is copied before buf goes out of scope.
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

// The file name as text, or `fallback` when it is missing or not UTF-8.
std::string file_name_or(const fs::path& path, std::string_view fallback) {
  std::string name = path.filename().native();
  if (name.empty() || !is_utf8(name)) return std::string(fallback);
  return name;
}

// Tracks the nesting depth and the two members the host looks at; builds nothing else.
class KeystoreShape : public nlohmann::json_sax<nlohmann::json> {
 public:
  // These three fields are the result and count only once sax_parse has returned true; a failed
  // parse can leave them half filled.
  bool crypto_is_object = false;
  std::optional<std::string> address;
  bool top_is_object = false;

  bool null() override { return value(Kind::kOther); }
  bool boolean(bool) override { return value(Kind::kOther); }
  bool number_integer(number_integer_t) override { return value(Kind::kOther); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::kOther); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::kOther); }
  bool string(string_t& s) override {
    // Depth 1 is directly inside the outermost object, so an "address" nested in another member is
    // ignored. In a top-level array key_ stays empty and nothing matches.
    if (depth_ == 1 && key_ == "address") {
      address = s;
      return true;
    }
    return value(Kind::kOther);
  }
  bool binary(binary_t&) override { return value(Kind::kOther); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_is_object = true;
    // Must run before enter(), while depth_ still belongs to the object that holds this member.
    if (depth_ == 1) member(Kind::kObject);
    return enter();
  }
  bool key(string_t& k) override {
    // Keys of nested objects must not overwrite key_, which names the current outermost member.
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (depth_ == 1) member(Kind::kOther);
    return enter();
  }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { kObject, kOther };

  // A later duplicate member replaces an earlier one, as in a parsed object.
  void member(Kind kind) {
    // The last one decides: {"crypto":{},"crypto":1} ends with false.
    if (key_ == "crypto") crypto_is_object = kind == Kind::kObject;
    // A string address is stored by string() and does not come here, so this clears an earlier
    // address when a later duplicate is of another type.
    if (key_ == "address") address.reset();
  }
  bool value(Kind kind) {
    if (depth_ == 1) member(kind);
    return true;
  }
  // Returning false stops the parser: 128 nested levels pass and the 129th is refused.
  bool enter() { return ++depth_ <= kKeystoreMaxDepth; }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // lo and hi bound the second byte only; later bytes may be anything from 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the refusal
    // below.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // Refuses three-byte forms of shorter characters, such as E0 80 AF for "/".
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // Checked before the loop reads s[i + k], so a sequence cut off at the end is refused without
    // reading past it.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

std::string ks_io_error(std::error_code error) {
  // Only in these two categories is the value an errno number that strerror can describe.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return "E_KS_IO: " + os_error_text(error.value());
  }
  return "E_KS_IO: " + error.message();
}

KeystoreFileLock::KeystoreFileLock(const fs::path& keystore) {
  // Hidden and without the keystore's name as its prefix, so the archive scan never counts it.
  const fs::path file =
      keystore.parent_path() / ("." + file_name_or(keystore, kKeystoreFileName) + ".lock");
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_CLOEXEC keeps a program started later
  // from inheriting the descriptor and with it the lock. O_NONBLOCK concerns the open alone; flock
  // below still waits.
  fd_ =
      ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd_ < 0) return;
  // A signal can interrupt the wait, which then starts again. Any other failure resets fd_ to -1,
  // so the destructor does not close the descriptor twice.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

// The lock file stays on disk. If it were removed, a waiting process could lock the old inode
// while a newcomer locks a fresh file of the same name.
KeystoreFileLock::~KeystoreFileLock() {
  // Closing the only descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

dvrl::Result<fs::path> wallet_dir(std::string_view app_id) {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (auto home = home_dir()) {
    base = fs::path(*home) / ".local/share";
  } else {
    return dvrl::Err("E_KS_IO: no home directory to hold the data directory");
  }
  // app_id has to be a relative name: joining an absolute path would discard base.
  fs::path dir = base / fs::path(std::string(app_id));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return dvrl::Err(ks_io_error(ec));
  // Another user of the machine must not list or read the wallet files, whatever the umask was.
  (void)::chmod(dir.c_str(), 0700);
  return dir;
}

dvrl::Result<fs::path> keystore_path(std::string_view app_id) {
  auto dir = wallet_dir(app_id);
  if (!dir) return dvrl::Err(dir.error());
  return std::move(dir).value() / kKeystoreFileName;
}

dvrl::Result<fs::path> wallet_dir() { return wallet_dir(config().identifier); }

dvrl::Result<fs::path> keystore_path() { return keystore_path(config().identifier); }

namespace {

// Whether `s` is UTF-8 up to a sequence that a cut at the end of a bounded read left incomplete.
bool is_utf8_prefix(std::string_view s) {
  // Looks back at most three bytes for the last lead byte. Text ending in E2 82 has a lead that
  // needs 3 bytes with only 2 present, so those two are dropped and the rest is checked. With E2
  // 82 AC the sequence is complete and the whole text is checked.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > back) return is_utf8(s.substr(0, s.size() - back));
    break;
  }
  return is_utf8(s);
}

}  // namespace

dvrl::Result<std::optional<std::string>> read_keystore(const fs::path& path) {
  // Non-blocking, so that a FIFO planted under the name cannot hold the GUI thread in open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return dvrl::Err("E_KS_IO: " + os_error_text(errno));
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  // Only a regular file is read: a device, FIFO or socket could block or never end.
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // name is changed meanwhile.
  if (::fstat(fd, &st) != 0) return dvrl::Err("E_KS_IO: " + os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return dvrl::Err("E_KS_IO: " + os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return dvrl::Err(std::string(kKeystoreNotRegular));

  // One byte past the limit is enough to know that a text is too big.
  std::string text(kKeystoreMaxBytes + 1, '\0');
  std::size_t got = 0;
  // read may return less than asked, so it repeats until the buffer is full or 0 marks the end of
  // the file.
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return dvrl::Err("E_KS_IO: " + os_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // A cut text keeps all 65537 bytes, so validate_keystore answers E_KS_TOO_BIG. The strict check
  // would instead report EILSEQ whenever the cut fell inside a character.
  const bool cut = got > kKeystoreMaxBytes;
  if (!(cut ? is_utf8_prefix(text) : is_utf8(text))) {
    return dvrl::Err("E_KS_IO: " + os_error_text(EILSEQ));
  }
  return std::optional<std::string>(std::move(text));
}

dvrl::Result<std::string> validate_keystore(std::string_view text) {
  if (text.size() > kKeystoreMaxBytes) return dvrl::Err("E_KS_TOO_BIG");
  KeystoreShape shape;
  bool parsed = false;
  try {
    // The final true demands that nothing but white space follows the document. The text goes
    // through KeystoreShape's callbacks, so no JSON tree is built.
    parsed = nlohmann::json::sax_parse(text, &shape, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !shape.top_is_object || !shape.crypto_is_object || !shape.address) {
    return dvrl::Err("E_KS_INVALID");
  }
  // Prefixes come off in this order, repeats included: "0xQAB" becomes "AB", but "Q0xAB" becomes
  // "0xAB" and fails the digit check on "x".
  std::string_view a = *shape.address;
  while (a.starts_with("0x")) a.remove_prefix(2);
  while (a.starts_with("Q")) a.remove_prefix(1);
  std::string view(a);
  for (char& c : view) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The length is measured after stripping, so prefixes do not count towards the 128 digits.
  if (view.size() != kAddressDigits || !std::all_of(view.begin(), view.end(), is_lower_hex)) {
    return dvrl::Err("E_KS_INVALID");
  }
  return view;
}

std::string archive_timestamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) now = timespec{};
  char nanos[16];
  // Zero padding keeps the fraction at nine digits: 42 ns after second 1700000000 gives
  // "1700000000-000000042".
  std::snprintf(nanos, sizeof nanos, "%09ld", static_cast<long>(now.tv_nsec));
  return std::to_string(static_cast<long long>(now.tv_sec)) + "-" + nanos;
}

StagedFile::StagedFile(const fs::path& target, std::string_view bytes) : target_(target) {
  const auto errno_code = [] { return std::error_code(errno, std::system_category()); };
  // The leading dot keeps the file out of the archive scan, while process id and time keep names
  // of parallel writers apart. It lies in the target's directory because rename cannot cross file
  // systems.
  const std::string tmp_name = "." + file_name_or(target, "file") + "." +
                               std::to_string(::getpid()) + "." + archive_timestamp() + ".tmp";
  tmp_ = target.parent_path() / tmp_name;

  // O_EXCL refuses a name that already exists, so no other file is ever truncated or written
  // through.
  const int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = errno_code();
    return;
  }
  // The error code is built by the caller before close and unlink run, since either may change
  // errno.
  const auto fail = [&](std::error_code ec) {
    ::close(fd);
    (void)::unlink(tmp_.c_str());
    error_ = ec;
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno_code());
      return;
    }
    // Without progress the loop would never end, so a zero-byte write is reported as EIO.
    if (put == 0) {
      fail(std::error_code(EIO, std::system_category()));
      return;
    }
    done += static_cast<std::size_t>(put);
  }
  // Flushed before any rename, so that after a crash the target's name does not lead to unwritten
  // data.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      fail(errno_code());
      return;
    }
  }
  ::close(fd);
  // Set only here, so the destructor and commit() act only on a complete file.
  pending_ = true;
}

StagedFile::~StagedFile() {
  if (pending_) (void)::unlink(tmp_.c_str());
}

std::error_code StagedFile::commit() {
  if (error_) return error_;
  if (!pending_) return std::error_code(EINVAL, std::system_category());
  // Cleared before the rename: afterwards the temporary name is gone or removed below, and a
  // second commit() answers EINVAL.
  pending_ = false;
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
    const std::error_code ec(errno, std::system_category());
    (void)::unlink(tmp_.c_str());
    return ec;
  }
  return {};
}

std::error_code write_atomic(const fs::path& target, std::string_view bytes) {
  StagedFile staged(target, bytes);
  // commit() hands back a writing error too, so error() needs no separate check.
  return staged.commit();
}

// The caller's iterator carries the position from one call to the next.
std::optional<fs::path> next_archive_entry(fs::directory_iterator& it, std::string_view file_name) {
  const std::string prefix = std::string(file_name) + ".";
  std::error_code ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = it->path().filename().native();
    // For "keystore.json" the prefix is "keystore.json.", so the live keystore itself never
    // matches.
    if (!is_utf8(name) || !name.starts_with(prefix) || name.ends_with(".tmp")) continue;
    fs::path found = it->path();
    // Steps past the entry before returning it, or the next call would find it again. On an error
    // the listing is ended and this entry still returned.
    it.increment(ec);
    if (ec) it = fs::directory_iterator();
    return found;
  }
  return std::nullopt;
}

namespace {

timespec modified_or_epoch(const fs::path& p) {
  struct stat st {};
  // An unreadable file counts as the oldest and is therefore among the first to be pruned.
  if (::stat(p.c_str(), &st) != 0) return timespec{};
  return st.st_mtim;
}

bool older(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

bool archive_age_order(const fs::path& a, const fs::path& b) {
  return older(modified_or_epoch(a), modified_or_epoch(b));
}

namespace {

fs::path archive_path(const fs::path& keystore, std::string_view tag) {
  return keystore.parent_path() / (file_name_or(keystore, kKeystoreFileName) + "." +
                                   std::string(tag) + "-" + archive_timestamp());
}

// Keeps the kArchivePoolSize newest candidates of an open listing; failures are silent.
void prune_archives(fs::directory_iterator& it, std::string_view name) {
  struct Candidate {
    fs::path path;
    timespec modified;
  };
  std::vector<Candidate> found;
  while (auto entry = next_archive_entry(it, name)) {
    // Age is the modification time, which rename and link leave alone; the timestamp in the name
    // plays no part.
    found.push_back({*entry, modified_or_epoch(*entry)});
  }
  if (found.size() <= kArchivePoolSize) return;
  // Times are read once per entry so the order stays consistent even if one changes meanwhile.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return older(a.modified, b.modified);
  });
  // Removes from the oldest end: with 12 found, indexes 0 and 1 go and 10 remain.
  for (std::size_t i = 0; i + kArchivePoolSize < found.size(); ++i) {
    (void)::unlink(found[i].path.c_str());
  }
}

}  // namespace

dvrl::Result<void> archive_keystore(const fs::path& keystore, std::string_view tag) {
  const fs::path dir = keystore.parent_path();
  // A bare file name has an empty parent path, which cannot be listed for pruning.
  if (dir.empty()) return dvrl::Err("E_KS_IO: no dir");
  if (::rename(keystore.c_str(), archive_path(keystore, tag).c_str()) != 0) {
    return dvrl::Err("E_KS_IO: " + os_error_text(errno));
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return dvrl::Err(ks_io_error(ec));
  prune_archives(it, file_name_or(keystore, kKeystoreFileName));
  return {};
}

dvrl::Result<void> replace_keystore(const fs::path& keystore, std::string_view bytes,
                                    std::string_view tag) {
  const fs::path dir = keystore.parent_path();
  if (dir.empty()) return dvrl::Err("E_KS_IO: no dir");
  // Staged first, so a full disk shows up before any archive exists. On each early return below,
  // the destructor removes the temporary file.
  StagedFile staged(keystore, bytes);
  if (staged.error()) return dvrl::Err(ks_io_error(staged.error()));
  // A second name keeps the old file's contents and mode while the keystore's name stays put.
  const fs::path archive = archive_path(keystore, tag);
  // The keystore must exist, or link fails with ENOENT; link also refuses to overwrite an existing
  // archive.
  if (::link(keystore.c_str(), archive.c_str()) != 0) {
    return dvrl::Err("E_KS_IO: " + os_error_text(errno));
  }
  // Opened before the rename, so that every error answer leaves the old wallet stored; the
  // archive entry is already in the directory and is listed.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    (void)::unlink(archive.c_str());
    return dvrl::Err(ks_io_error(ec));
  }
  // The point of no return: once the rename succeeds the new wallet is stored, so pruning
  // afterwards reports no failure.
  if (auto committed = staged.commit()) {
    (void)::unlink(archive.c_str());
    return dvrl::Err(ks_io_error(committed));
  }
  prune_archives(it, file_name_or(keystore, kKeystoreFileName));
  return {};
}

}  // namespace host
