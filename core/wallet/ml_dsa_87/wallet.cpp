/*
 * Builds ML-DSA-87 wallets and derives addresses, phrases and signatures from them. The ways of
 * making one converge on NewWalletFromSeed: a phrase becomes bytes, then an extended seed, then a
 * seed, while a new wallet starts from random bytes. The seed is kept beside the key pair because
 * the extended seed and the phrase are rebuilt from it.
 */
#include "wallet/ml_dsa_87/wallet.h"

#include "common/wipe.h"
#include "crypto/random.h"
#include "crypto/sha.h"
#include "wallet/misc/mnemonic.h"

namespace ml_dsa_87 {
namespace {

const std::string kTypeName = wallettype::Name(wallettype::WalletType::ML_DSA_87);

}  // namespace

std::array<uint8_t, kSigningContextSize> SigningContext(const descriptor::Descriptor& desc) {
  return {'V', 'O', 'Z', 'I', 0x01, desc.bytes[0], desc.bytes[1], desc.bytes[2]};
}

common::Address Wallet::GetAddress() const { return common::UnsafeGetAddress(d_->pk(), desc_); }

std::vector<uint8_t> Wallet::GetPK() const { return {d_->pk().begin(), d_->pk().end()}; }

dvrl::Result<common::ExtendedSeed> Wallet::GetExtendedSeed() const {
  auto e = common::NewExtendedSeed(desc_, seed_);
  if (!e) {
    return dvrl::Err("failed to create " + kTypeName +
                     " extended seed from descriptor and seed: " + e.error());
  }
  return e;
}

dvrl::Result<std::string> Wallet::GetMnemonic() const {
  auto e = GetExtendedSeed();
  if (!e) return dvrl::Err(e.error());
  // 51 bytes are 17 groups of three, so the phrase has 34 words.
  return misc::BinToMnemonic(e.value().bytes);
}

dvrl::Result<std::vector<uint8_t>> Wallet::Sign(std::span<const uint8_t> message) const {
  if (!d_) return dvrl::Err("keypair is uninitialised");
  auto ctx = SigningContext(desc_);
  return d_->Sign(message, ctx);
}

void Wallet::Wipe() {
  // The destructor calls Wipe as well, so it may run twice on one record.
  seed_.Clear();
  if (d_) d_->Wipe();
}

dvrl::Result<std::unique_ptr<Wallet>> NewWalletFromSeed(const common::Seed& seed) {
  auto xi = crypto::Sha256(seed.bytes);
  auto kp = NewMLDSA87FromSeed(xi);
  // xi alone is enough to regenerate the key pair, so it is wiped before the result is examined,
  // on success and failure alike.
  common::Wipe(xi.data(), xi.size());
  if (!kp) return dvrl::Err(kp.error());
  return std::make_unique<Wallet>(descriptor::MLDSA87Descriptor(), std::move(kp.value()), seed);
}

dvrl::Result<std::unique_ptr<Wallet>> NewWallet() {
  common::Seed seed;
  // The seed starts as zeros, so going on after a failed draw would give the same wallet every
  // time.
  if (auto drawn = crypto::RandomBytes(seed.bytes.data(), seed.bytes.size()); !drawn) {
    return dvrl::Err("failed to generate random seed for " + kTypeName +
                     " address: " + drawn.error());
  }
  return NewWalletFromSeed(seed);
}

dvrl::Result<std::unique_ptr<Wallet>> NewWalletFromExtendedSeed(const common::ExtendedSeed& e) {
  // Checked again here because the bytes of an ExtendedSeed are public and can be filled without
  // NewExtendedSeed.
  if (!e.GetDescriptor().IsValidMLDSA87()) {
    return dvrl::Err("failed to generate " + kTypeName +
                     " descriptor from extended seed: invalid " + kTypeName + " descriptor");
  }
  auto seed = common::ToSeed(std::span(e.bytes).subspan(descriptor::kDescriptorSize));
  if (!seed) {
    return dvrl::Err("failed to convert " + kTypeName + " extended seed to seed: " + seed.error());
  }
  return NewWalletFromSeed(seed.value());
}

dvrl::Result<std::unique_ptr<Wallet>> NewWalletFromMnemonic(std::string_view phrase) {
  auto bin = misc::MnemonicToBin(phrase);
  if (!bin) {
    return dvrl::Err("failed to convert " + kTypeName + " mnemonic to bin: " + bin.error());
  }
  // Any even word count decodes, but only 34 words give the 51 bytes required here; 32 words give
  // 48 and fail.
  auto e = common::NewExtendedSeedFromBytes(bin.value());
  common::Wipe(bin.value());
  if (!e) {
    return dvrl::Err("failed to create " + kTypeName +
                     " extended seed from mnemonic: " + e.error());
  }
  return NewWalletFromExtendedSeed(e.value());
}

}  // namespace ml_dsa_87
