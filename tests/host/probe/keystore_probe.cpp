// One window of the program saving wallets over and over, for the tests that run the keystore
// commands in other processes.
//
// Usage: dvrl_keystore_probe <tag 0-f> <rounds>
//   Two processes writing the keystore at once. Every replace dialog is answered "Replace" after
//   a short pause. Prints "saved <label>" for each save that answered null, "asked <label>" for
//   each stored wallet that a dialog named, and "error <text>" for any other answer.
// Usage: dvrl_keystore_probe replace <fsync delay ms>
//   A save that replaces the stored wallet, again and again until killed (at most 500 saves): the
//   wallets of tags a and b in turn, each replace answered at once, every fsync of the process
//   held back by the delay as on a slow disk. Exits 3 on a save that does not answer null.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "main/keystore_commands.h"
#include "main/keystore_store.h"

namespace {

std::atomic<int> fsync_delay_ms{0};

std::string hex8(unsigned v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

std::string document(const std::string& address) {
  return R"({"address":"Q)" + address +
         R"(","crypto":{"cipher":"aes-256-gcm"},"id":"x","version":1})";
}

int replace_until_killed(int delay_ms) {
  fsync_delay_ms = delay_ms;
  host::KeystoreEnv env = host::default_keystore_env();
  env.confirm = [](const host::ConfirmText&) { return true; };
  const std::string docs[2] = {document(std::string(128, 'a')), document(std::string(128, 'b'))};
  for (int i = 0; i < 500; ++i) {
    auto path = env.path();
    if (!path) return 3;
    auto stored = host::read_keystore(path.value());
    // The other wallet than the stored one, so every save replaces.
    const bool stored_a = stored && stored.value() && *stored.value() == docs[0];
    if (auto r = host::ks_save_in(env, docs[stored_a ? 1 : 0], "en"); !r) {
      std::fprintf(stderr, "error %s\n", r.error().c_str());
      return 3;
    }
  }
  return 0;
}

}  // namespace

// Linked into the probe ahead of the C library, so the store's own fsync calls come here.
extern "C" int fsync(int fd) {
  if (const int ms = fsync_delay_ms.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "replace") {
    return replace_until_killed(std::stoi(argv[2]));
  }
  if (argc != 3 || std::string(argv[1]).size() != 1) {
    std::fprintf(stderr, "usage: %s <tag> <rounds> | replace <fsync delay ms>\n", argv[0]);
    return 2;
  }
  const std::string tag = argv[1];
  const int rounds = std::stoi(argv[2]);
  std::mt19937 rng(std::random_device{}());
  host::KeystoreEnv env = host::default_keystore_env();
  env.confirm = [&](const host::ConfirmText& q) {
    const std::string head = "This computer has wallet ";
    const std::size_t end = q.message.find(".\n");
    std::printf("asked %s\n", q.message.substr(head.size(), end - head.size()).c_str());
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    return true;
  };
  for (int i = 0; i < rounds; ++i) {
    // The label ("Q", ten digits, "…", eight digits) names the process and the round.
    const std::string round = hex8(static_cast<unsigned>(i));
    const std::string address = tag + tag + round + std::string(110, '0') + round;
    auto r = host::ks_save_in(env, document(address), "en");
    if (r) {
      std::printf("saved %s\n", host::short_wallet_label(address).c_str());
    } else {
      std::printf("error %s\n", r.error().c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
