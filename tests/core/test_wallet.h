// A fixed ML-DSA-87 wallet for the signing tests.
#pragma once

#include <memory>
#include <vector>

#include "wallet/wallet.h"

namespace testwallet {

inline std::vector<uint8_t> ExtendedSeed(uint8_t fill = 0x5a) {
  std::vector<uint8_t> b(51, fill);
  b[0] = 1, b[1] = 0, b[2] = 0;
  return b;
}

inline std::unique_ptr<wallet::Wallet> Make(uint8_t fill = 0x5a) {
  auto w = wallet::RestoreFromSeedBytes(ExtendedSeed(fill));
  return w ? std::move(w.value()) : nullptr;
}

}  // namespace testwallet
