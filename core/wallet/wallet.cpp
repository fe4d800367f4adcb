/*
 * Creates wallets behind the common interface, fresh or from an extended seed in bytes or hex.
 * Each successful path wraps an ML-DSA-87 record in an adapter that owns it.
 */
#include "wallet/wallet.h"

#include "common/bytes.h"
#include "common/wipe.h"

namespace wallet {

dvrl::Result<std::unique_ptr<Wallet>> Generate(wallettype::WalletType type) {
  if (type != wallettype::WalletType::ML_DSA_87) return dvrl::Err("unsupported wallet type");
  auto w = ml_dsa_87::NewWallet();
  if (!w) return dvrl::Err(w.error());
  return std::unique_ptr<Wallet>(std::make_unique<MLDSA87Wallet>(std::move(w.value())));
}

dvrl::Result<std::unique_ptr<Wallet>> RestoreFromSeedBytes(std::span<const uint8_t> bytes) {
  auto e = common::NewExtendedSeedFromBytes(bytes);
  if (!e) return dvrl::Err(e.error());
  auto type = e.value().GetDescriptor().Type();
  // NewExtendedSeedFromBytes has already refused descriptors other than 01 00 00, so this test
  // would matter only if that check admitted more types.
  if (type != wallettype::WalletType::ML_DSA_87) {
    return dvrl::Err("unsupported wallet type in descriptor: " + wallettype::Name(type));
  }
  auto w = ml_dsa_87::NewWalletFromSeed(e.value().GetSeed());
  if (!w) return dvrl::Err(w.error());
  return std::unique_ptr<Wallet>(std::make_unique<MLDSA87Wallet>(std::move(w.value())));
}

dvrl::Result<std::unique_ptr<Wallet>> RestoreFromSeedHex(std::string_view text) {
  std::vector<uint8_t> bytes = common::FromHex(text);
  auto w = RestoreFromSeedBytes(bytes);
  // Wiped after the restore has read them, whether or not it succeeded.
  common::Wipe(bytes);
  return w;
}

}  // namespace wallet
