// Signing of a 32-byte digest with a wallet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dvrl/result.h"
#include "wallet/wallet.h"

namespace pqcrypto {

inline constexpr std::size_t kDigestLength = 32;

// The wallet's signature of the digest itself (not hashed again); a digest of any other length
// fails with "hash is required to be exactly 32 bytes (n)".
[[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> Sign(std::span<const std::uint8_t> digest,
                                                           const wallet::Wallet& w);

}  // namespace pqcrypto
