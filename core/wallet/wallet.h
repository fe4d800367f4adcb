// The one interface through which the signing side reaches key material.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "dvrl/result.h"
#include "wallet/common/descriptor.h"
#include "wallet/common/seed.h"
#include "wallet/common/wallettype.h"
#include "wallet/ml_dsa_87/wallet.h"

namespace wallet {

class Wallet {
 public:
  virtual ~Wallet() = default;

  virtual common::Address GetAddress() const = 0;
  virtual descriptor::Descriptor GetDescriptor() const = 0;
  // A new 2,592-byte copy of the public key.
  virtual std::vector<uint8_t> GetPK() const = 0;
  // The caller owns the copy; it wipes itself when destroyed.
  [[nodiscard]] virtual dvrl::Result<common::ExtendedSeed> GetSeed() const = 0;
  // A 4,627-byte hedged ML-DSA-87 signature of the message (the 32-byte signing digest for
  // transactions) with the context "VOZI" 01 and the descriptor.
  [[nodiscard]] virtual dvrl::Result<std::vector<uint8_t>> Sign(
      std::span<const uint8_t> message) const = 0;
};

// The only implementation: owns one ML-DSA-87 wallet record.
class MLDSA87Wallet final : public Wallet {
 public:
  explicit MLDSA87Wallet(std::unique_ptr<ml_dsa_87::Wallet> w) : wallet_(std::move(w)) {}

  common::Address GetAddress() const override { return wallet_->GetAddress(); }
  descriptor::Descriptor GetDescriptor() const override { return wallet_->GetDescriptor(); }
  std::vector<uint8_t> GetPK() const override { return wallet_->GetPK(); }
  dvrl::Result<common::ExtendedSeed> GetSeed() const override { return wallet_->GetExtendedSeed(); }
  dvrl::Result<std::vector<uint8_t>> Sign(std::span<const uint8_t> message) const override {
    return wallet_->Sign(message);
  }

  // The inner record; null only for an adapter built without one.
  ml_dsa_87::Wallet* Inner() const { return wallet_.get(); }

 private:
  std::unique_ptr<ml_dsa_87::Wallet> wallet_;
};

// The inner ML-DSA-87 record of w; null when w is another kind of wallet or an adapter without one.
[[nodiscard]] inline ml_dsa_87::Wallet* InnerMLDSA87(const Wallet& w) {
  const auto* ml = dynamic_cast<const MLDSA87Wallet*>(&w);
  return ml != nullptr ? ml->Inner() : nullptr;
}

// A new random wallet; only ML_DSA_87 ("unsupported wallet type" otherwise).
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> Generate(wallettype::WalletType type);
// The wallet of a 51-byte extended seed; bytes stay the caller's to wipe.
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> RestoreFromSeedBytes(
    std::span<const uint8_t> bytes);
// common::FromHex, then RestoreFromSeedBytes; the decoded bytes are wiped here.
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> RestoreFromSeedHex(std::string_view text);

}  // namespace wallet
