/*
 * Checks the digest length before handing the digest to the wallet, so a wrong length comes back
 * as an error and is never signed.
 */
#include "crypto/pqcrypto/sign.h"

#include <string>

namespace pqcrypto {

dvrl::Result<std::vector<std::uint8_t>> Sign(std::span<const std::uint8_t> digest,
                                             const wallet::Wallet& w) {
  if (digest.size() != kDigestLength) {
    return dvrl::Err("hash is required to be exactly " + std::to_string(kDigestLength) +
                     " bytes (" + std::to_string(digest.size()) + ")");
  }
  return w.Sign(digest);
}

}  // namespace pqcrypto
