/*
 * Turns wallet types into text and raw bytes into wallet types, where parsing is stricter than
 * naming: SPHINCSPLUS_256S has a name, yet its byte 0 is refused.
 */
#include "wallet/common/wallettype.h"

namespace wallettype {

std::string Name(WalletType t) {
  switch (t) {
    case WalletType::SPHINCSPLUS_256S:
      return "SPHINCSPLUS_256S";
    case WalletType::ML_DSA_87:
      return "ML_DSA_87";
    case WalletType::InvalidWalletType:
      return "InvalidWalletType";
  }
  return "UnknownWalletType(" + std::to_string(static_cast<int>(t)) + ")";
}

dvrl::Result<WalletType> ToWalletType(uint8_t value) {
  if (value != static_cast<uint8_t>(WalletType::ML_DSA_87)) {
    return dvrl::Err("unknown wallet type: " + std::to_string(value));
  }
  return WalletType::ML_DSA_87;
}

dvrl::Result<WalletType> ToWalletTypeOf(uint8_t value, WalletType expected) {
  auto t = ToWalletType(value);
  if (!t) return t;
  // ToWalletType yields nothing but ML_DSA_87, so this mismatch arises only when the caller
  // expects some other type.
  if (t.value() != expected) {
    return dvrl::Err("wallet type mismatch. expected: " + Name(expected) +
                     ", found: " + Name(t.value()));
  }
  return t;
}

}  // namespace wallettype
