// One window of the program saving wallets over and over, for the test of two processes writing
// the keystore at once. Every replace dialog is answered "Replace" after a short pause.
// Usage: dvrl_keystore_probe <tag 0-f> <rounds>
// Prints "saved <label>" for each save that answered null, "asked <label>" for each stored wallet
// that a dialog named, and "error <text>" for any other answer.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "main/keystore_commands.h"
#include "main/keystore_store.h"

namespace {

std::string hex8(unsigned v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]).size() != 1) {
    std::fprintf(stderr, "usage: %s <tag> <rounds>\n", argv[0]);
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
    const std::string doc = R"({"address":"Q)" + address +
                            R"(","crypto":{"cipher":"aes-256-gcm"},"id":"x","version":1})";
    auto r = host::ks_save_in(env, doc, "en");
    if (r) {
      std::printf("saved %s\n", host::short_wallet_label(address).c_str());
    } else {
      std::printf("error %s\n", r.error().c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
