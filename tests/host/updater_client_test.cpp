/*
 * Exercises the update client against a loopback server: feed checks, transport rules, download
 * limits, signature checks, and the swap or package-tool install. A typical case publishes a
 * signed package and a feed, lets check_for_update store the offer in the process-wide
 * PENDING_UPDATE, then has install_pending fetch, verify and install it. That record and the
 * UPDATE_INSTALLING flag outlive a test, so the fixture resets both before and after each case.
 * Two tests at the end stand apart from the server: one pins the order of steps in finish_install,
 * the other ends transfers inside a child process.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "main/commands.h"
#include "updater/http.h"
#include "updater/update_service.h"
#include "updater_fixture.h"

namespace {

using namespace updater_test;

// Differs from the running version 0.1.11 and from the versions the feeds offer, so after a check
// it shows whether the earlier offer was kept, replaced or dropped.
constexpr const char* kOtherOffer = "0.1.50";

// The server and the keys live as long as a suite, while work_ is new for each case.
// UpdaterPrivilege derives from this class and inherits the suite hooks, so they run once more for
// that suite and fill the same static pointers again.
class UpdaterLoopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FeedServer;
    server_->start();
    // The folder has to exist before the two key pairs below are made in it.
    keys_dir_ = new fs::path(make_temp_dir("dvrl-updater-keys-"));
    key_ = new KeyPair(KeyPair::make(*keys_dir_, "release"));
    other_key_ = new KeyPair(KeyPair::make(*keys_dir_, "other"));
  }
  // The server stops before it is deleted, and the key folder is removed while keys_dir_ still
  // holds its path.
  static void TearDownTestSuite() {
    server_->stop();
    fs::remove_all(*keys_dir_);
    delete server_;
    delete keys_dir_;
    delete key_;
    delete other_key_;
  }

  void SetUp() override {
    server_->clear();
    // A case may leave the server distrusted when a fatal assertion ends it early; this restores
    // the trust for the next one.
    server_->trust();
    work_ = make_temp_dir("dvrl-updater-case-");
    set_pending(std::nullopt);
    updater::UPDATE_INSTALLING = false;
  }
  void TearDown() override {
    // Other suites in this binary expect the process-wide state as at start.
    set_pending(std::nullopt);
    updater::UPDATE_INSTALLING = false;
    fs::remove_all(work_);
  }

  // The running version is 0.1.11, so a feed with 0.2.0 is newer and one with 0.1.9 is older. The
  // AppImage path is only a name below work_: a case that installs an AppImage writes the old file
  // there first.
  updater::Settings settings(updater::PackageKind kind = updater::PackageKind::kAppImage) const {
    updater::Settings s;
    s.endpoints = {server_->url("latest.json")};
    s.pubkey = key_->pub_b64;
    s.current_version = "0.1.11";
    s.package_kind = kind;
    s.appimage_path = (work_ / "Dovrelaine.AppImage").string();
    return s;
  }

  // Writes the shared record directly, under the mutex that guards it. Only the version is filled
  // in, which is enough to see whether an offer survives a check; nullopt leaves no offer at all.
  static void set_pending(std::optional<std::string> version) {
    std::lock_guard lock(updater::PENDING_UPDATE.mutex);
    updater::PENDING_UPDATE.record.reset();
    if (version) {
      updater::UpdateRecord r;
      r.version = *version;
      updater::PENDING_UPDATE.record = r;
    }
  }

  // Writes a package and a feed that offers it, signed with `trusted` as the trusted comment.
  std::string offer(const std::string& package, const std::string& version,
                    const std::string& trusted, const KeyPair& by, bool legacy = false) const {
    // This source file stays in work_ beside the AppImage, which is why a later count of that
    // folder expects two entries.
    fs::path file = work_ / "package.bin";
    write_file(file, package);
    std::string sig = by.sign(file, trusted, legacy);
    server_->put("pkg", package);
    put_feed(version, sig);
    return sig;
  }
  // The announced version is independent of the one in the signature's trusted comment, so a test
  // can make the two disagree. It is separate from offer() so that a test can publish a changed
  // signature, or one made for a file it wrote itself.
  void put_feed(const std::string& version, const std::string& sig) const {
    nlohmann::json feed = {{"version", version},
                           {"pub_date", "2026-12-01T10:00:00Z"},
                           {"url", server_->url("pkg")},
                           {"signature", sig}};
    server_->put("latest.json", feed.dump());
  }

  static FeedServer* server_;
  static fs::path* keys_dir_;
  static KeyPair* key_;
  static KeyPair* other_key_;
  fs::path work_;
};

FeedServer* UpdaterLoopback::server_ = nullptr;
fs::path* UpdaterLoopback::keys_dir_ = nullptr;
KeyPair* UpdaterLoopback::key_ = nullptr;
KeyPair* UpdaterLoopback::other_key_ = nullptr;

std::string elf(std::size_t size, char fill) {
  // The literal is split because a hex escape takes as many hex digits as follow: written in one
  // piece, the E of ELF would become part of the escape.
  std::string s =
      "\x7f"
      "ELF";
  // Pads behind the four leading bytes up to the full size; a size below four would cut them off.
  s.resize(size, fill);
  return s;
}

// A check has three outcomes here: a newer version replaces the offer, a valid answer without a
// newer one clears it, and a failed check keeps it and prints one line. While an install runs, the
// check does nothing.
TEST_F(UpdaterLoopback, ScheduledCheckKeepsOrReplacesTheOffer) {
  const std::string platforms_both = R"({"version":"0.2.0","platforms":{
      "linux-x86_64":{"url":"https://x/plain","signature":"s"},
      "linux-x86_64-appimage":{"url":"https://x/appimage","signature":"s"}}})";
  struct Case {
    const char* name;
    std::string feed;      // body of latest.json; empty: no file
    const char* status;    // latest.json.status, or nullptr
    std::string endpoint;  // empty: the loopback feed
    bool installing;
    std::optional<std::string> pending;  // after the check; kOtherOffer was there before
    const char* stderr_part;             // nullptr: nothing printed
  };
  // Endpoint for the network failure row, where fetching the feed has to fail and the earlier
  // offer has to stay.
  const std::string dead = "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
  // The pre-release and the six-digit version would both rank above 0.1.11 by number, yet they are
  // refused as bad versions and the old offer stays. Status 204 counts as a valid answer that
  // there is no update, so it clears the offer, while status 500 counts as a failure.
  const Case cases[] = {
      {"newer", R"({"version":"0.2.0","url":"https://x/p","signature":"s"})", nullptr, "", false,
       "0.2.0", nullptr},
      {"same", R"({"version":"0.1.11","url":"https://x/p","signature":"s"})", nullptr, "", false,
       std::nullopt, nullptr},
      {"older", R"({"version":"0.1.9","url":"https://x/p","signature":"s"})", nullptr, "", false,
       std::nullopt, nullptr},
      {"204", "", "204", "", false, std::nullopt, nullptr},
      {"missing platform",
       R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})", nullptr,
       "", false, std::nullopt, nullptr},
      {"both platform keys", platforms_both, nullptr, "", false, "0.2.0", nullptr},
      {"leading v", R"({"version":"v0.2.0","url":"https://x/p","signature":"s"})", nullptr, "",
       false, "0.2.0", nullptr},
      {"pre-release", R"({"version":"1.0.0-beta.1","url":"https://x/p","signature":"s"})", nullptr,
       "", false, kOtherOffer, "updater: bad version\n"},
      {"six digits", R"({"version":"123456.0.0","url":"https://x/p","signature":"s"})", nullptr, "",
       false, kOtherOffer, "updater: bad version\n"},
      {"network failure", "", nullptr, dead, false, kOtherOffer,
       "updater: Could not fetch a valid release JSON from the remote"},
      {"server error", "{}", "500", "", false, kOtherOffer, "updater: Could not fetch"},
      {"bad pub_date",
       R"({"version":"0.2.0","pub_date":"yesterday","url":"https://x/p","signature":"s"})", nullptr,
       "", false, kOtherOffer, "updater: Could not fetch"},
      {"no signature", R"({"version":"0.2.0","url":"https://x/p"})", nullptr, "", false,
       kOtherOffer, "updater: the `signature` field was not set on the updater response\n"},
      {"plain http", "", nullptr,
       "http://127.0.0.1:" + std::to_string(server_->http_port) + "/latest.json", false,
       kOtherOffer, "updater: Could not fetch"},
      {"while installing", R"({"version":"0.2.0","url":"https://x/p","signature":"s"})", nullptr,
       "", true, kOtherOffer, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the status file of one row, such as 204, would also shape the answers of the
    // rows after it.
    server_->clear();
    if (!c.feed.empty()) server_->put("latest.json", c.feed);
    if (c.status) server_->put("latest.json.status", c.status);
    auto s = settings();
    if (!c.endpoint.empty()) s.endpoints = {c.endpoint};
    set_pending(kOtherOffer);
    // Set by hand to stand for an install in progress; no install runs in this test.
    updater::UPDATE_INSTALLING = c.installing;

    ::testing::internal::CaptureStderr();
    updater::run_scheduled_check(s);
    std::string err = ::testing::internal::GetCapturedStderr();
    updater::UPDATE_INSTALLING = false;

    EXPECT_EQ(updater::pending_version(), c.pending);
    // The command behind the window has to agree with the record: the version as a JSON string, or
    // JSON null when nothing is offered.
    auto answer = host::update_available();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), c.pending ? host::Json(*c.pending) : host::Json(nullptr));
    if (c.stderr_part == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      // rfind from position 0 tests for a prefix. Together with the count of one newline below, an
      // expected part that ends in a newline allows no second line after it.
      EXPECT_EQ(err.rfind(c.stderr_part, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    if (c.installing) {
      // An empty request log shows that the check stopped before it contacted the server, not
      // merely that it threw the answer away.
      EXPECT_EQ(server_->requests(), "");
    }
  }
  // The appimage entry wins over the plain one.
  server_->clear();
  server_->put("latest.json", platforms_both);
  ASSERT_TRUE(updater::check_for_update(settings()).ok());
  // The lock is held to the end of the test body, so nothing after this may call a function that
  // takes the same mutex, such as set_pending. TearDown does call it, but runs after the lock is
  // gone.
  std::lock_guard lock(updater::PENDING_UPDATE.mutex);
  EXPECT_EQ(updater::PENDING_UPDATE.record->download_url, "https://x/appimage");
  EXPECT_EQ(updater::PENDING_UPDATE.record->platform_key, "linux-x86_64-appimage");
}

// Each refused row differs from an accepted one in a single respect, so that its failure can be
// put down to the certificate, the address, the scheme or the proxy.
TEST_F(UpdaterLoopback, TransportIsHttpsWithCheckedCertificatesOnly) {
  server_->put("latest.json", R"({"version":"0.2.0","url":"https://x/p","signature":"s"})");
  struct Case {
    const char* name;
    bool trusted;
    std::string endpoint;
    std::string proxy;  // https_proxy for the request
    bool ok;
  };
  const std::string good = server_->url("latest.json");
  // Reaches the same port as the good endpoint by name instead of by address, so the certificate
  // has to cover both.
  const std::string by_name = "https://localhost:" + std::to_string(server_->port) + "/latest.json";
  // The row that uses this keeps the server trusted, so only the mismatch between address and
  // certificate is left to fail it.
  const std::string wrong_name =
      "https://127.0.0.2:" + std::to_string(server_->unnamed_port) + "/latest.json";
  // A redirect takes two entries: the path itself, and a side file with the target. Both redirects
  // lead to a latest.json, so they differ in the scheme of the target.
  server_->put("to-http", "");
  server_->put("to-http.redirect",
               "http://127.0.0.1:" + std::to_string(server_->http_port) + "/latest.json");
  server_->put("to-https", "");
  server_->put("to-https.redirect", good);
  const Case cases[] = {
      {"trusted", true, good, "", true},
      {"host name in certificate", true, by_name, "", true},
      {"redirect within https", true, server_->url("to-https"), "", true},
      {"untrusted certificate", false, good, "", false},
      {"address not in certificate", true, wrong_name, "", false},
      {"redirect to plain http", true, server_->url("to-http"), "", false},
      {"plain http endpoint", true,
       "http://127.0.0.1:" + std::to_string(server_->http_port) + "/latest.json", "", false},
      {"proxy variable honoured", true, good, "http://127.0.0.1:" + std::to_string(closed_port()),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.trusted ? server_->trust() : server_->distrust();
    // The exceptions in no_proxy have to go as well, or the loopback address would bypass the
    // proxy. The proxy port is closed, so the request fails exactly when the variable is honoured.
    if (!c.proxy.empty()) {
      ::setenv("https_proxy", c.proxy.c_str(), 1);
      ::unsetenv("no_proxy");
      ::unsetenv("NO_PROXY");
    }
    auto s = settings();
    s.endpoints = {c.endpoint};
    auto out = updater::check(s);
    // Loopback addresses are excepted from proxies again, so the following requests reach the
    // server directly.
    if (!c.proxy.empty()) {
      ::unsetenv("https_proxy");
      ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    }
    EXPECT_EQ(out.kind == updater::CheckOutcome::Kind::kUpdate, c.ok) << out.error;
  }
  server_->trust();
}

// The old AppImage may be replaced only if key, signature, trusted comment, version and file
// format all pass. On any refusal the old bytes, the file mode and the offer have to be as before.
TEST_F(UpdaterLoopback, InstallsOnlyAVerifiedAppImage) {
  const std::string old_bytes = elf(2000, 'o');
  const std::string new_bytes = elf(64 * 1024, 'n');
  // Properly signed in its row but not an ELF file, so it gets past the signature and is stopped
  // by the format check.
  const std::string deb = std::string("!<arch>\ndebian-binary   ") + std::string(200, 'd');
  struct Case {
    const char* name;
    std::string package;
    std::string signed_as;  // the trusted comment
    bool other_key;
    bool legacy;  // an "Ed" signature over the bytes instead of the prehashed "ED"
    // After signing: "byte" changes one byte of the served package, "comment" rewrites the
    // trusted comment to name the offered version.
    std::string tamper;
    rlim_t file_limit;  // RLIMIT_FSIZE during the install; 0: none
    const char* error;  // nullptr: installed
  };
  // Trusted comment fields are separated by tabs and one has to begin with "version:", so
  // "note:version:0.2.0" names no version, while "version:v0.2.0" matches 0.2.0. The write failure
  // row sends 64 KiB against a file limit of 16 KiB, so writing breaks off partway.
  const Case cases[] = {
      {"good", new_bytes, "timestamp:1\tversion:0.2.0\tfile:app", false, false, "", 0, nullptr},
      {"good legacy signature", new_bytes, "version:v0.2.0", false, true, "", 0, nullptr},
      {"another key", new_bytes, "version:0.2.0", true, false, "", 0, "another key"},
      {"no version field", new_bytes, "timestamp:1\tfile:app", false, false, "", 0,
       "does not name the version"},
      {"another version", new_bytes, "version:0.2.1", false, false, "", 0,
       "made for version 0.2.1, not for the announced version 0.2.0"},
      {"version field not first", new_bytes, "note:version:0.2.0", false, false, "", 0,
       "does not name the version"},
      {"tampered byte", new_bytes, "version:0.2.0", false, false, "byte", 0, "does not match"},
      {"forged trusted comment", new_bytes, "version:0.2.1", false, false, "comment", 0,
       "trusted comment's signature does not verify"},
      {"debian package", deb, "version:0.2.0", false, false, "", 0,
       "invalid updater binary format"},
      {"write failure", new_bytes, "version:0.2.0", false, false, "", 16 * 1024, "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear();
    auto s = settings();
    fs::path app = s.appimage_path;
    // Written anew for each row, since a successful row leaves the new package in its place.
    write_file(app, old_bytes);
    // An unusual mode on purpose: a new file would hardly get it by default, so finding it
    // afterwards shows that the install carried it over.
    fs::permissions(app, fs::perms(0751));
    std::string sig =
        offer(c.package, "0.2.0", c.signed_as, c.other_key ? *other_key_ : *key_, c.legacy);
    if (c.tamper == "byte") {
      std::string bad = c.package;
      // Flips the lowest bit of the middle byte, at index 32768 of 65536. The size and the leading
      // ELF bytes stay right, so only the signature can notice. The feed keeps the signature made
      // for the unchanged package.
      bad[bad.size() / 2] ^= 1;
      server_->put("pkg", bad);
    } else if (c.tamper == "comment") {
      std::string file = updater::minisign::base64_decode(sig).value();
      // 18 is the length of the searched text. Its leading newline matters: the first line of a
      // signature file says "untrusted comment: ", which contains the same words.
      std::size_t at = file.find("\ntrusted comment: ") + 18;
      // The package was signed as 0.2.1 and now claims the announced 0.2.0, so the version
      // comparison would pass. Only the signature over the trusted comment can reveal the change.
      file.replace(at, file.find('\n', at) - at, "version:0.2.0");
      put_feed("0.2.0", b64(file));
    }
    // The check accepts the tampered offers too, as it does not verify the package; that falls to
    // the install.
    ASSERT_TRUE(updater::check_for_update(s).ok());
    ASSERT_EQ(updater::pending_version(), "0.2.0");

    rlimit saved{};
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the install can report.
    if (c.file_limit) {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, SIG_IGN);
      // Lowers the soft limit alone. Keeping the hard limit lets an unprivileged process raise the
      // soft one again afterwards.
      rlimit lim{c.file_limit, saved.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    auto r = updater::install_pending(s);
    if (c.file_limit) {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, SIG_DFL);
    }

    EXPECT_FALSE(updater::UPDATE_INSTALLING.load());
    EXPECT_EQ(updater::pending_version(), "0.2.0");  // still offered, whatever happened
    EXPECT_EQ(fs::status(app).permissions(), fs::perms(0751));
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(app), c.package);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind("E_UPDATE_FAILED: ", 0), 0u) << r.error();
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      // Holds for the write failure too: a package that was only partly written must not have
      // touched the installed file.
      EXPECT_EQ(read_file(app), old_bytes);
    }
    // Only the AppImage is left in its folder: no backup or half-written file.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 2)
        << "package.bin and the AppImage";
  }
  // clear() also empties the request log at the start of each row, so these two lines come from
  // the last row, whose install failed only after the package had been requested.
  EXPECT_NE(server_->requests().find("/latest.json accept=application/json\n"), std::string::npos);
  EXPECT_NE(server_->requests().find("/pkg accept=application/octet-stream\n"), std::string::npos);
}

// With no offer the answer is E_NO_UPDATE even while another install runs; E_UPDATE_BUSY is given
// only when there is an offer.
TEST_F(UpdaterLoopback, InstallAnswersNoUpdateBeforeBusy) {
  auto s = settings();
  write_file(s.appimage_path, elf(100, 'o'));
  EXPECT_EQ(updater::install_pending(s).error(), "E_NO_UPDATE");

  offer(elf(4096, 'n'), "0.2.0", "version:0.2.0", *key_);
  // Holds back the package's answer so that the first install is still running during the two
  // calls below.
  server_->put("pkg.delay", "1500");
  ASSERT_TRUE(updater::check_for_update(s).ok());

  // Starts as an error, so the check after the join cannot pass unless the thread has stored a
  // result.
  dvrl::Result<void> first = dvrl::Err("not run");
  std::thread t([&] { first = updater::install_pending(s); });
  // Waits until the thread has claimed the install; otherwise the call below might get there first
  // and become the install itself.
  while (!updater::UPDATE_INSTALLING.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(updater::install_pending(s).error(), "E_UPDATE_BUSY");
  // Dropping the offer must not disturb the install already running, which still has to end well
  // after the join.
  set_pending(std::nullopt);
  EXPECT_EQ(updater::install_pending(s).error(), "E_NO_UPDATE");
  t.join();
  EXPECT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(updater::UPDATE_INSTALLING.load());

  // After a failed attempt, the next one starts anew.
  ASSERT_TRUE(updater::check_for_update(s).ok());
  server_->put("pkg.delay", "0");
  server_->put("pkg.status", "404");
  auto failed = updater::install_pending(s);
  EXPECT_EQ(failed.error(), "E_UPDATE_FAILED: Download request failed with status: 404");
  // With the 404 gone, the same offer installs without another check, so the failure left both the
  // offer and the busy flag usable.
  fs::remove(server_->www / "pkg.status");
  EXPECT_TRUE(updater::install_pending(s).ok());
}

// Resident memory of this process, and its peak since the last reset, in KiB.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // For the field "VmRSS:" and a line holding 5120 kB, the text after the field is blanks, the
    // number and the unit; stol skips the blanks and stops at the unit, giving 5120.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// A hostile mirror may offer any size: the download goes to a file, so resident memory stays at a
// small buffer's worth while a package far larger than that is fetched, verified and installed.
TEST_F(UpdaterLoopback, LargePackageNeverSitsInMemory) {
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::size_t kPackageMiB = 200;
  const fs::path package = work_ / "package.bin";
  {
    std::ofstream out(package, std::ios::binary);
    // One MiB is reused for the whole file, so the test itself does not hold 200 MiB and blur the
    // measurement.
    std::string chunk(kMiB, 'n');
    chunk.replace(0, 4,
                  "\x7f"
                  "ELF");
    for (std::size_t i = 0; i < kPackageMiB; ++i) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // Only the first MiB keeps the ELF start. The second begins with "aaaa", the third with
      // "bbbb", and after "zzzz" the letters start over, so neighbouring pieces differ and a
      // swapped or repeated one would break the signature.
      chunk.replace(0, 4, std::string(4, static_cast<char>('a' + i % 26)));
    }
  }
  // Signs and copies the file on disk instead of calling offer(), which takes the package as a
  // string in memory.
  put_feed("0.2.0", key_->sign(package, "version:0.2.0"));
  fs::copy_file(package, server_->www / "pkg");
  auto s = settings();
  write_file(s.appimage_path, elf(100, 'o'));
  ASSERT_TRUE(updater::check_for_update(s).ok());

  // Taken after the package is built, signed and copied, so that work does not count as growth.
  const long before = status_kib("VmRSS:");
  // Resets the peak to the present size.
  std::ofstream("/proc/self/clear_refs") << "5";
  auto r = updater::install_pending(s);
  const long peak = status_kib("VmHWM:");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(fs::file_size(s.appimage_path), kPackageMiB * kMiB);
  const long growth_kib = peak - before;
  std::cout << "[ figures  ] " << kPackageMiB << " MiB update: peak resident memory " << peak / 1024
            << " MiB, " << growth_kib / 1024 << " MiB above the " << before / 1024
            << " MiB before the download\n";
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's quarantine keeps up to 256 MiB of freed blocks (TLS records) resident.
  (void)growth_kib;
#else
  // The bound of 32 MiB leaves room for buffers and the TLS library but is far below the 200 MiB
  // that holding the package would take.
  EXPECT_LT(growth_kib, 32 * 1024) << "the package was held in memory";
#endif
}

// The cap is inclusive: 65536 bytes are accepted and 65537 are refused.
TEST_F(UpdaterLoopback, DownloadToFileKeepsTheCap) {
  constexpr std::size_t kCap = 64 * 1024;
  struct Case {
    std::size_t size;
    bool ok;
  };
  for (const Case c : {Case{kCap, true}, Case{kCap + 1, false}}) {
    SCOPED_TRACE(c.size);
    server_->put("blob", std::string(c.size, 'b'));
    const fs::path file = work_ / "blob";
    // The caller opens and closes the descriptor. O_TRUNC empties what the first size left behind,
    // so the file size measured below belongs to the current download.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto r = updater::https_get_to_file(server_->url("blob"), "application/octet-stream", kCap, fd,
                                        file.string());
    ::close(fd);
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), 200);
      EXPECT_EQ(fs::file_size(file), c.size);
    } else {
      EXPECT_EQ(r.error(), "the answer is larger than allowed");
      // A refused download may leave its first bytes in the file, but never more than the cap.
      EXPECT_LE(fs::file_size(file), kCap);
    }
  }
}

// A mirror that sends too slowly for the package ever to arrive, or stops sending, must not hold
// the install for good: it fails like any failed download, in bounded time, and may be retried.
// The limits are shortened here; tests/e2e/updater.test.mjs meets the real ones.
TEST_F(UpdaterLoopback, ADownloadThatCannotFinishGivesUpInBoundedTime) {
  using std::chrono::seconds;
  // Each set makes one limit tight and the others loose: the first trips on the average rate long
  // before its overall bound of 60 seconds, the second on its overall bound of 2 seconds.
  const updater::TransferLimits rate_limits{seconds(2), 64 * 1024, seconds(60)};
  const updater::TransferLimits time_limits{seconds(60), 1, seconds(2)};
  struct Case {
    const char* name;
    std::size_t size;
    const char* rate;   // bytes a second, or nullptr: at once
    const char* stall;  // bytes sent before the server stops, or nullptr
    updater::TransferLimits limits;
    const char* error;  // nullptr: installed
  };
  // 40 KiB at 4096 bytes a second would take 10 seconds and falls short of the minimum rate. 48
  // KiB at 8192 would take 6 seconds, over the bound of 2. The last row has the same tight rate
  // limit and still installs, so the limit does not hit an ordinary download.
  const Case cases[] = {
      {"below the minimum average rate", 40 * 1024, "4096", nullptr, rate_limits,
       "E_UPDATE_FAILED: download failed: the transfer is too slow: "},
      {"stalled after its first bytes", 64 * 1024, nullptr, "1000", rate_limits,
       "E_UPDATE_FAILED: download failed: the transfer is too slow: 1000 bytes in "},
      {"over the overall bound", 48 * 1024, "8192", nullptr, time_limits,
       "E_UPDATE_FAILED: download failed: Operation timed out"},
      {"fast enough", 256 * 1024, nullptr, nullptr, rate_limits, nullptr},
  };
  const std::string old_bytes = elf(100, 'o');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear();
    auto s = settings();
    s.limits = c.limits;
    write_file(s.appimage_path, old_bytes);
    const std::string package = elf(c.size, 'n');
    offer(package, "0.2.0", "version:0.2.0", *key_);
    if (c.rate != nullptr) server_->put("pkg.rate", c.rate);
    if (c.stall != nullptr) server_->put("pkg.stall", c.stall);
    ASSERT_TRUE(updater::check_for_update(s).ok());

    const auto start = std::chrono::steady_clock::now();
    auto r = updater::install_pending(s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(updater::UPDATE_INSTALLING.load());
    // The offer stays after a download that gave up, which is what makes a retry possible.
    EXPECT_EQ(updater::pending_version(), "0.2.0");
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(s.appimage_path), package);
      continue;
    }
    EXPECT_FALSE(r.ok()) << "installed after " << std::chrono::duration<double>(took).count()
                         << " s";
    // The expectation above does not end the test, and a successful result has no error text to
    // compare, so the row stops here.
    if (r.ok()) continue;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    EXPECT_EQ(read_file(s.appimage_path), old_bytes);
    // Each ends about a second after its limit; left alone, the stalled one would wait for the
    // minute without progress, the others would arrive.
    EXPECT_LT(took, seconds(20)) << r.error();
  }
}

// Stand-ins for the privilege tools that record how they were called. The password reaches only
// sudo's standard input; the stand-in records whether it matched, never the text.
class UpdaterPrivilege : public UpdaterLoopback {
 protected:
  static constexpr const char* kPassword = "correct horse battery";

  void SetUp() override {
    // The base has to run first, because it creates the work_ folder that the paths below are
    // built on.
    UpdaterLoopback::SetUp();
    bin_ = work_ / "bin";
    fs::create_directories(bin_);
    log_ = work_ / "calls.log";
    saved_path_ = std::getenv("PATH");
  }
  // Puts PATH back here as well, in case a fatal assertion ended the test between the change and
  // its own reset.
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    UpdaterLoopback::TearDown();
  }

  // The generated script logs its name and arguments before its body runs, so a call is on record
  // even when the body exits with an error. Its own commands have to be shell builtins, since PATH
  // holds nothing but these scripts during the install.
  void tool(const std::string& name, const std::string& body) const {
    fs::path p = bin_ / name;
    write_file(p, "#!/bin/sh\necho \"" + name + " $*\" >> '" + log_.string() + "'\n" + body + "\n");
    fs::permissions(p, fs::perms(0755));
  }

  fs::path bin_, log_;
  std::string saved_path_;
};

TEST_F(UpdaterPrivilege, TriesPkexecThenAPromptWithSudoThenSudo) {
  // With -S the script reads a line from standard input, as sudo does, and logs only whether it
  // matched. $LOG is a mark that the test replaces itself: it stands in single quotes, where the
  // shell would not expand it. The exit status arrives through the environment.
  const std::string sudo_body = std::string("case \"$1\" in -S) read -r pw; if [ \"$pw\" = '") +
                                kPassword +
                                "' ]; then echo stdin=match >> '$LOG'; else echo stdin=other >> "
                                "'$LOG'; fi;; esac\nexit ${SUDO_EXIT:-0}";
  // The log joins arguments with single spaces, so the title and the text appear here without the
  // quoting that kept each of them one argument.
  const std::string zenity =
      "--password --title=Authentication Required "
      "--text=Enter your password to install the update:";
  const std::string kdialog = "--password Enter your password to install the update:";
  const std::string answer = std::string("echo '") + kPassword + "'";
  struct Case {
    const char* name;
    updater::PackageKind kind;
    const char* pkexec;  // body, or nullptr: not installed
    const char* zenity;
    const char* kdialog;
    int sudo_exit;
    std::vector<std::string> calls;  // "F" stands for the package file
    bool ok;
  };
  const std::string F = "F";
  // pkexec exits with 126 when its dialog is dismissed and with 127 when authorization fails.
  // These and a plain 1 have to lead on to the prompts. A password from either prompt goes to sudo
  // -S; with no password sudo runs without it. A refusal by sudo is final.
  const Case cases[] = {
      {"pkexec",
       updater::PackageKind::kDeb,
       "exit 0",
       nullptr,
       nullptr,
       0,
       {"pkexec dpkg -i F"},
       true},
      {"rpm through pkexec",
       updater::PackageKind::kRpm,
       "exit 0",
       nullptr,
       nullptr,
       0,
       {"pkexec rpm -U F"},
       true},
      {"zenity",
       updater::PackageKind::kDeb,
       "exit 126",
       answer.c_str(),
       nullptr,
       0,
       {"pkexec dpkg -i F", "zenity " + zenity, "sudo -S dpkg -i F", "stdin=match"},
       true},
      {"zenity cancelled, kdialog",
       updater::PackageKind::kDeb,
       "exit 127",
       "exit 1",
       answer.c_str(),
       0,
       {"pkexec dpkg -i F", "zenity " + zenity, "kdialog " + kdialog, "sudo -S dpkg -i F",
        "stdin=match"},
       true},
      {"no prompt at all",
       updater::PackageKind::kDeb,
       nullptr,
       nullptr,
       nullptr,
       0,
       {"sudo dpkg -i F"},
       true},
      {"both prompts cancelled",
       updater::PackageKind::kRpm,
       "exit 1",
       "exit 1",
       "exit 1",
       0,
       {"pkexec rpm -U F", "zenity " + zenity, "kdialog " + kdialog, "sudo rpm -U F"},
       true},
      {"sudo refuses",
       updater::PackageKind::kDeb,
       "exit 1",
       answer.c_str(),
       nullptr,
       1,
       {"pkexec dpkg -i F", "zenity " + zenity, "sudo -S dpkg -i F", "stdin=match"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the tools of the row before, so a tool that this row leaves out is really absent;
    // the log goes too, as the scripts append to it.
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    fs::remove(log_);
    // In "pkexec dpkg -i FILE" the third argument is the package. The script exits with 9 if that
    // file is missing or empty, so the package has to be still in place when the tool runs.
    if (c.pkexec) tool("pkexec", std::string("[ -s \"$3\" ] || exit 9\n") + c.pkexec);
    if (c.zenity) tool("zenity", c.zenity);
    if (c.kdialog) tool("kdialog", c.kdialog);
    std::string sb = sudo_body;
    // Repeats until no mark is left; the body holds one for each of the two log lines.
    for (std::size_t p; (p = sb.find("$LOG")) != std::string::npos;)
      sb.replace(p, 4, log_.string());
    // The package is the third argument in "sudo dpkg -i FILE" and the fourth in "sudo -S dpkg -i
    // FILE", so either position may hold it.
    tool("sudo", "[ -s \"$3\" ] || [ -s \"$4\" ] || exit 9\n" + sb);
    ::setenv("SUDO_EXIT", std::to_string(c.sudo_exit).c_str(), 1);

    const bool deb = c.kind == updater::PackageKind::kDeb;
    std::string package = deb ? std::string("!<arch>\ndebian-binary   ") + std::string(300, 'd')
                              : std::string("\xED\xAB\xEE\xDB") + std::string(300, 'r');
    auto s = settings(c.kind);
    offer(package, "0.2.0", "version:0.2.0", *key_);
    ASSERT_TRUE(updater::check_for_update(s).ok());
    ::setenv("PATH", bin_.c_str(), 1);
    auto r = updater::install_pending(s);
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("SUDO_EXIT");

    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error());
    if (!c.ok) {
      EXPECT_EQ(r.error().rfind("E_UPDATE_FAILED: ", 0), 0u);
    }
    std::string log = read_file(log_);
    // One word of the password is enough to search for: had it been passed as an argument to a
    // tool, it would show up in the log.
    EXPECT_EQ(log.find("horse"), std::string::npos) << log;
    // Replace the temporary package path by F.
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string file_name = deb ? "/package.deb" : "/package.rpm";
    for (std::string line; std::getline(in, line);) {
      std::size_t at = line.find(" /");
      std::size_t end = line.find(file_name);
      if (at != std::string::npos && end != std::string::npos &&
          end + file_name.size() == line.size()) {
        // Turns "pkexec dpkg -i /tmp/x/package.deb" into "pkexec dpkg -i F". Keeping at + 1
        // characters keeps the blank, and only a path that ends the line is replaced.
        line = line.substr(0, at + 1) + F;
      }
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.calls) << log;
  }
}

// finish_install has to call its three steps in order: take the keystore lock, clear the
// clipboard, restart. The lock must not be given back in between, or a save could start while the
// process is being replaced.
TEST(UpdaterRestart, WaitsForAKeystoreWriteAndClearsTheClipboardFirst) {
  std::mutex keystore;
  std::mutex events_mu;
  std::vector<std::string> events;
  auto note = [&](const char* e) {
    std::lock_guard l(events_mu);
    events.emplace_back(e);
  };

  std::promise<void> saving, finished, release;
  std::thread save([&] {
    std::lock_guard l(keystore);
    // Tells the main thread that the lock is taken. Without it the installer might lock first, and
    // "save done" would no longer come first.
    saving.set_value();
    // Leaves the installer time to arrive at the lock while the save still holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    note("save done");
  });
  saving.get_future().wait();
  auto released = release.get_future();
  std::thread installer([&] {
    // The first step locks and returns without unlocking, so this thread owns the mutex until it
    // unlocks it itself further down.
    updater::finish_install([&] { keystore.lock(); }, [&] { note("clipboard cleared"); },
                            [&] { note("restart"); });
    finished.set_value();
    released.wait();
    keystore.unlock();  // the process would end here; the test gives the lock back
  });
  finished.get_future().wait();
  // Asked from the main thread, which does not own the mutex, while the installer thread waits for
  // the release; the attempt has to fail.
  EXPECT_FALSE(keystore.try_lock()) << "the keystore lock is held to the end";
  release.set_value();
  installer.join();
  save.join();
  EXPECT_EQ(events, (std::vector<std::string>{"save done", "clipboard cleared", "restart"}));
}

// The end of the process tears down libcurl's TLS library: a transfer stalled in its handshake
// must let go of it first, and none may start afterwards. In a child, since it ends transfers
// for the whole process.
TEST(UpdaterExit, EndingTransfersStopsAStalledHandshakeAndRefusesNewOnes) {
  // Runs the child as a fresh start of the test program instead of a bare fork, which would be
  // unsafe with threads already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Accepts the connection and never answers: the TLS handshake waits.
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
          // Exit status 2 means the listening socket could not be set up, 3 that the transfer did
          // not stop in time, and 4 that an answer was wrong. _Exit leaves without running
          // destructors or exit handlers.
          std::_Exit(2);
        }
        const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
        std::promise<std::string> stalled;
        auto answer = stalled.get_future();
        std::thread t([&] {
          // The accept below returns once this request has connected, so end_transfers meets a
          // transfer already under way.
          auto r = updater::https_get(url, "*/*", 1024);
          stalled.set_value(r ? std::string("answered") : r.error());
        });
        const int peer = ::accept(s, nullptr, nullptr);
        updater::end_transfers();
        // Stopped within a second or so; left alone, the handshake would wait for a minute.
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::_Exit(3);
        const bool stopped = answer.get() == updater::kProgramEnding;
        t.join();
        auto late = updater::https_get(url, "*/*", 1024);
        const bool refused = !late && late.error() == updater::kProgramEnding;
        ::close(peer);
        ::close(s);
        std::_Exit(stopped && refused && updater::transfers_ended() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
