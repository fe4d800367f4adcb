// The ML-DSA-87 wallet record: descriptor, key pair and the 48-byte seed it follows from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "crypto/ml_dsa_87.h"
#include "dvrl/result.h"
#include "wallet/common/descriptor.h"
#include "wallet/common/seed.h"

namespace ml_dsa_87 {

inline constexpr size_t kSigningContextSize = 8;

// "VOZI", 01, the descriptor: part of what every signature proves.
std::array<uint8_t, kSigningContextSize> SigningContext(const descriptor::Descriptor& desc);

// Owns its own copy of the seed and the key pair; Wipe() and the destructor zero them.
class Wallet {
 public:
  Wallet(descriptor::Descriptor desc, std::unique_ptr<MLDSA87> d, const common::Seed& seed)
      : desc_(desc), d_(std::move(d)), seed_(seed) {}
  Wallet(const Wallet&) = delete;
  Wallet& operator=(const Wallet&) = delete;
  ~Wallet() { Wipe(); }

  const descriptor::Descriptor& GetDescriptor() const { return desc_; }
  const MLDSA87* KeyPair() const { return d_.get(); }
  const common::Seed& GetSeedBytes() const { return seed_; }
  common::Address GetAddress() const;
  std::vector<uint8_t> GetPK() const;
  // The 51-byte extended seed; the caller owns (and its destructor wipes) the copy.
  [[nodiscard]] dvrl::Result<common::ExtendedSeed> GetExtendedSeed() const;
  // The extended seed as 34 words joined by single spaces; the caller owns and wipes the phrase.
  [[nodiscard]] dvrl::Result<std::string> GetMnemonic() const;
  // A 4,627-byte hedged signature of the message under the signing context.
  [[nodiscard]] dvrl::Result<std::vector<uint8_t>> Sign(std::span<const uint8_t> message) const;

  // Zeroes the seed, the secret key and the key-generation seed; the key pair then refuses to
  // sign. Public key, descriptor and address stay.
  void Wipe();

 private:
  descriptor::Descriptor desc_;
  std::unique_ptr<MLDSA87> d_;
  common::Seed seed_;
};

// 48 fresh random bytes, then NewWalletFromSeed.
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> NewWallet();
// Deterministic: xi = SHA-256(seed), KeyGen_internal(xi), the weak-key check.
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> NewWalletFromSeed(const common::Seed& seed);
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> NewWalletFromExtendedSeed(
    const common::ExtendedSeed& seed);
// Phrase to bytes, extended seed from bytes, wallet from extended seed.
[[nodiscard]] dvrl::Result<std::unique_ptr<Wallet>> NewWalletFromMnemonic(std::string_view phrase);

}  // namespace ml_dsa_87
