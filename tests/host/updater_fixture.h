// Shared by the update client's tests: a throwaway test CA and a loopback HTTPS feed server, and
// minisign key pairs made with Debian's minisign tool.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "test_files.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/settings.h"

extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;

using host_test::make_temp_dir;
using host_test::read_file;
using host_test::write_file;

// Runs a fixed command line of this test (no outside input reaches it).
inline void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

inline std::string b64(const std::string& data) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string out(text);
  g_free(text);
  return out;
}

// A minisign key pair without a password, made by the real tool.
struct KeyPair {
  fs::path pub, sec;
  std::string pub_b64;  // as the configuration carries it

  static KeyPair make(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key"), {}};
    sh("minisign -G -f -W -p '" + k.pub.string() + "' -s '" + k.sec.string() + "' >/dev/null");
    k.pub_b64 = b64(read_file(k.pub));
    return k;
  }

  // Signs `file` with `trusted` as the trusted comment (a tab separates its fields); answers the
  // base64 of the signature file, as the feed carries it. `legacy` makes an "Ed" signature.
  std::string sign(const fs::path& file, const std::string& trusted, bool legacy = false) const {
    fs::path sig = file.string() + ".minisig";
    std::string cmd = "minisign -S -s '" + sec.string() + "' -m '" + file.string() + "' -x '" +
                      sig.string() + "' -t \"$DVRL_TC\"" + (legacy ? " -l" : "") + " >/dev/null";
    ::setenv("DVRL_TC", trusted.c_str(), 1);
    int rc = std::system(cmd.c_str());
    ::unsetenv("DVRL_TC");
    EXPECT_EQ(rc, 0) << cmd;
    std::string s = b64(read_file(sig));
    fs::remove(sig);
    return s;
  }
};

// A test CA, a server certificate for 127.0.0.1 and localhost, and the feed server on loopback.
class FeedServer {
 public:
  fs::path root;         // certificates and keys
  fs::path www;          // what the server serves
  int port = 0;          // 127.0.0.1, named in the certificate
  int unnamed_port = 0;  // 127.0.0.2, not named in it
  int http_port = 0;     // plain http on 127.0.0.1, serving the same files

  void start() {
    root = make_temp_dir("dvrl-updater-tls-");
    www = root / "www";
    fs::create_directories(www);
    const std::string r = root.string();
    sh("cd '" + r +
       "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
       "-keyout ca.key -out ca.pem -days 2 -subj /CN=dvrl-test-ca 2>/dev/null"
       " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
       "-keyout srv.key -out srv.csr -subj /CN=localhost 2>/dev/null"
       " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf"
       " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
       "-out srv.pem -days 2 -extfile ext.cnf 2>/dev/null");
    ca = root / "ca.pem";

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = (fs::path(__FILE__).parent_path() / "../updater/feed_server.mjs").string();
    std::vector<std::string> argv = {"node", script, www.string(), (root / "srv.pem").string(),
                                     (root / "srv.key").string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ASSERT_EQ(::posix_spawnp(&pid, "node", &fa, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    ASSERT_EQ(line.rfind("port ", 0), 0u) << "feed server did not start: " << line;
    std::istringstream ports(line.substr(5));
    ports >> port >> unnamed_port >> http_port;
    trust();
    // Loopback never goes through a proxy of the machine running the tests.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    ::unsetenv("CURL_CA_BUNDLE");
    if (!root.empty()) fs::remove_all(root);
  }

  // The test CA through the certificate-location variable; distrust() forgets it.
  void trust() const { ::setenv("CURL_CA_BUNDLE", ca.c_str(), 1); }
  void distrust() const { ::unsetenv("CURL_CA_BUNDLE"); }

  std::string url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
  void put(const std::string& name, const std::string& body) const { write_file(www / name, body); }
  void clear() const {
    for (const auto& e : fs::directory_iterator(www)) fs::remove_all(e.path());
  }
  std::string requests() const { return read_file(www / "requests.log"); }

 private:
  fs::path ca;
  pid_t pid = -1;
};

// A port on loopback where nothing listens.
inline int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace updater_test
