// Keystore documents of any shape must answer an error or a key, never trap. Inputs whose first
// byte is odd edit a valid document instead, so that decryption and the address check are
// reached as well as the reader's refusals.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/keystore/keystore.h"
#include "common/bytes.h"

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
  std::string doc;
  if ((data[0] & 1) == 0) {
    doc.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    // Each three bytes set one byte of the template: position (two bytes), value.
    doc = Template();
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
      doc[(static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % doc.size()] =
          static_cast<char>(data[i + 2]);
    }
  }
  // Small derivation bounds keep each input fast; the reading code is the same.
  constexpr keystore::KdfLimits kLimits{2, 256, 2, 32};
  std::string address;
  auto key = keystore::DecryptKey(doc, common::AsBytes(kPassword), &address, kLimits);
  if (key) (void)keystore::AddressMatches(address, key.value().Address);
  (void)keystore::AddressMatches(doc, common::Address{});
  return 0;
}
