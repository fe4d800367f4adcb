// Keystore documents of any shape must answer an error or a key, never trap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/keystore/keystore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  static const std::string password = "fuzz password";
  // Small derivation bounds keep each input fast; the reading code is the same.
  constexpr keystore::KdfLimits kLimits{2, 256, 2, 32};
  std::string address;
  auto key = keystore::DecryptKey(
      doc, {reinterpret_cast<const std::uint8_t*>(password.data()), password.size()}, &address,
      kLimits);
  if (key) (void)keystore::AddressMatches(address, key.value().Address);
  // The comparison alone, on any text.
  (void)keystore::AddressMatches(doc, common::Address{});
  return 0;
}
