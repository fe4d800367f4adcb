#include "crypto/ml_dsa_87.h"

#include <algorithm>
#include <array>

#include "common/wipe.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"

extern "C" {
#include "api.h"
}

static_assert(ml_dsa_87::kPublicKeySize == PQCLEAN_MLDSA87_CLEAN_CRYPTO_PUBLICKEYBYTES);
static_assert(ml_dsa_87::kSecretKeySize == PQCLEAN_MLDSA87_CLEAN_CRYPTO_SECRETKEYBYTES);
static_assert(ml_dsa_87::kSignatureSize == PQCLEAN_MLDSA87_CLEAN_CRYPTO_BYTES);

namespace ml_dsa_87 {
namespace {

constexpr size_t kRhoSize = 32;
constexpr size_t kT1Coefficients = 8 * 256;
constexpr size_t kMinLargeT1 = 76;
constexpr size_t kRndSize = 32;

}  // namespace

size_t CountLargeT1(std::span<const uint8_t, kPublicKeySize> pk) {
  // t1 follows rho: 10-bit coefficients, four in every five bytes, least significant bits first.
  const uint8_t* p = pk.data() + kRhoSize;
  size_t large = 0;
  for (size_t i = 0; i < kT1Coefficients / 4; ++i, p += 5) {
    const unsigned c[4] = {
        (p[0] | (unsigned{p[1]} << 8)) & 0x3ff,
        ((p[1] >> 2) | (unsigned{p[2]} << 6)) & 0x3ff,
        ((p[2] >> 4) | (unsigned{p[3]} << 4)) & 0x3ff,
        ((p[3] >> 6) | (unsigned{p[4]} << 2)) & 0x3ff,
    };
    for (unsigned v : c) {
      if ((v >= 96 && v <= 415) || (v >= 608 && v <= 927)) ++large;
    }
  }
  return large;
}

dvrl::Result<void> CheckWeakKey(std::span<const uint8_t, kPublicKeySize> pk) {
  if (CountLargeT1(pk) < kMinLargeT1) {
    return dvrl::Err("public key is weak: fewer than 76 of 2048 t1 coefficients are large");
  }
  return {};
}

dvrl::Result<std::unique_ptr<MLDSA87>> NewMLDSA87FromSeed(
    std::span<const uint8_t, kKeyGenSeedSize> xi) {
  auto kp = std::make_unique<MLDSA87>();
  std::copy(xi.begin(), xi.end(), kp->seed_.begin());
  bool draw_failed = false;
  {
    // KeyGen_internal: the key generation's one draw is xi itself.
    crypto::internal::NextDrawScope scope(kp->seed_);
    PQCLEAN_MLDSA87_CLEAN_crypto_sign_keypair(kp->pk_.data(), kp->sk_.data());
    draw_failed = crypto::internal::TakeDrawFailure();
  }
  // PQClean leaves expanded secrets (s1, s2, t0, the nonce seed) in its stack frames.
  common::WipeStack();
  if (draw_failed) {
    kp->Wipe();
    return dvrl::Err("key generation did not take its seed");
  }
  if (auto weak = CheckWeakKey(kp->pk_); !weak) {
    kp->Wipe();
    return dvrl::Err(weak.error());
  }
  kp->state_ = KeyState::kReady;
  return kp;
}

dvrl::Result<std::vector<uint8_t>> MLDSA87::Sign(std::span<const uint8_t> message,
                                                 std::span<const uint8_t> context) const {
  if (state_ == KeyState::kWiped) return dvrl::Err("secret key is zeroized");
  if (state_ != KeyState::kReady) return dvrl::Err("keypair is uninitialised");
  if (context.size() > kMaxContextSize) return dvrl::Err("invalid context");
  // The hedged variant: a fresh rnd for each signature, drawn here so that a failing source is
  // answered instead of signing with bytes that were never filled.
  std::array<uint8_t, kRndSize> rnd{};
  if (auto drawn = crypto::RandomBytes(rnd.data(), rnd.size()); !drawn) {
    return dvrl::Err("failed to generate signing randomness: " + drawn.error());
  }
  std::vector<uint8_t> sig(kSignatureSize);
  size_t siglen = 0;
  int rc = 0;
  bool draw_failed = false;
  {
    crypto::internal::NextDrawScope scope(rnd);
    rc = PQCLEAN_MLDSA87_CLEAN_crypto_sign_signature_ctx(sig.data(), &siglen, message.data(),
                                                         message.size(), context.data(),
                                                         context.size(), sk_.data());
    draw_failed = crypto::internal::TakeDrawFailure();
  }
  common::Wipe(rnd.data(), rnd.size());
  // PQClean leaves expanded secrets (s1, s2, t0, the nonce seed) in its stack frames.
  common::WipeStack();
  if (draw_failed) return dvrl::Err("failed to generate signing randomness");
  if (rc != 0 || siglen != kSignatureSize) return dvrl::Err("invalid context");
  return sig;
}

void MLDSA87::Wipe() {
  common::Wipe(sk_.data(), sk_.size());
  common::Wipe(seed_.data(), seed_.size());
  if (state_ != KeyState::kUninitialised) state_ = KeyState::kWiped;
}

bool Verify(std::span<const uint8_t> signature, std::span<const uint8_t> message,
            std::span<const uint8_t> context, std::span<const uint8_t, kPublicKeySize> pk) {
  return PQCLEAN_MLDSA87_CLEAN_crypto_sign_verify_ctx(
             signature.data(), signature.size(), message.data(), message.size(), context.data(),
             context.size(), pk.data()) == 0;
}

}  // namespace ml_dsa_87
