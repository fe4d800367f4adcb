// Keystore documents of any shape must answer an error or a key, never trap. Edits of a valid
// document (document_input.h) reach decryption and the address check as well as the refusals.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/keystore/keystore.h"
#include "common/bytes.h"
#include "document_input.h"

namespace {

const std::string kPassword = "fuzz password";

// A document with the cheapest parameters the reader accepts.
const std::string& Template() {
  static const std::string doc = [] {
    std::vector<std::uint8_t> seed(51, 0x42);
    seed[0] = 1, seed[1] = 0, seed[2] = 0;
    auto w = wallet::RestoreFromSeedBytes(seed);
    if (!w) __builtin_trap();
    auto d = keystore::EncryptKey(keystore::NewRandomUUID().value(), *w.value(),
                                  common::AsBytes(kPassword), 1, 8, 1);
    if (!d) __builtin_trap();
    return d.value();
  }();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string doc = document_from(data, size, Template());
  // Small derivation bounds keep each input fast; the reading code is the same.
  constexpr keystore::KdfLimits kLimits{2, 256, 2, 32};
  std::string address;
  auto key = keystore::DecryptKey(doc, common::AsBytes(kPassword), &address, kLimits);
  if (key) (void)keystore::AddressMatches(address, key.value().Address);
  (void)keystore::AddressMatches(doc, common::Address{});
  return 0;
}
