// The one-byte signature scheme of a wallet.
#pragma once

#include <cstdint>
#include <string>

#include "dvrl/result.h"

namespace wallettype {

enum class WalletType : uint8_t {
  SPHINCSPLUS_256S = 0,
  ML_DSA_87 = 1,
  InvalidWalletType = 255,
};

// The type's name as error texts show it ("ML_DSA_87", "UnknownWalletType(7)", ...).
std::string Name(WalletType t);

// Accepts only ML_DSA_87; fails with "unknown wallet type: %d".
[[nodiscard]] dvrl::Result<WalletType> ToWalletType(uint8_t value);
// As ToWalletType, and fails with "wallet type mismatch. expected: %s, found: %s" when the two
// types differ.
[[nodiscard]] dvrl::Result<WalletType> ToWalletTypeOf(uint8_t value, WalletType expected);

}  // namespace wallettype
