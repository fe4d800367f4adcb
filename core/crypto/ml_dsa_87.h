// The ML-DSA-87 (FIPS 204) key pair over PQClean's implementation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dvrl/result.h"

namespace ml_dsa_87 {

inline constexpr size_t kPublicKeySize = 2592;
inline constexpr size_t kSecretKeySize = 4896;
inline constexpr size_t kSignatureSize = 4627;
inline constexpr size_t kKeyGenSeedSize = 32;  // FIPS 204's xi
inline constexpr size_t kMaxContextSize = 255;

enum class KeyState : uint8_t { kUninitialised = 0, kReady = 1, kWiped = 2 };

// Owns its secret key and key-generation seed; Wipe() zeroes both, as does the destructor.
class MLDSA87 {
 public:
  MLDSA87() = default;
  MLDSA87(const MLDSA87&) = delete;
  MLDSA87& operator=(const MLDSA87&) = delete;
  ~MLDSA87() { Wipe(); }

  const std::array<uint8_t, kPublicKeySize>& pk() const { return pk_; }
  // Exposed for tests that check the wipe; never leaves the core.
  const std::array<uint8_t, kSecretKeySize>& sk() const { return sk_; }
  const std::array<uint8_t, kKeyGenSeedSize>& seed() const { return seed_; }
  KeyState state() const { return state_; }

  // Hedged ML-DSA.Sign (pure form) with a fresh 32-byte rnd; fails with "secret key is
  // zeroized" after Wipe, "keypair is uninitialised" before key generation, "invalid context"
  // for a context longer than 255 bytes.
  [[nodiscard]] dvrl::Result<std::vector<uint8_t>> Sign(std::span<const uint8_t> message,
                                                        std::span<const uint8_t> context) const;

  void Wipe();

 private:
  friend dvrl::Result<std::unique_ptr<MLDSA87>> NewMLDSA87FromSeed(
      std::span<const uint8_t, kKeyGenSeedSize> xi);

  std::array<uint8_t, kPublicKeySize> pk_{};
  std::array<uint8_t, kSecretKeySize> sk_{};
  std::array<uint8_t, kKeyGenSeedSize> seed_{};
  KeyState state_ = KeyState::kUninitialised;
};

// KeyGen_internal(xi) of FIPS 204 followed by the weak-key check ("public key is weak: fewer than
// 76 of 2048 t1 coefficients are large").
[[nodiscard]] dvrl::Result<std::unique_ptr<MLDSA87>> NewMLDSA87FromSeed(
    std::span<const uint8_t, kKeyGenSeedSize> xi);

// Refuses a public key with fewer than 76 large t1 coefficients.
[[nodiscard]] dvrl::Result<void> CheckWeakKey(std::span<const uint8_t, kPublicKeySize> pk);

// Number of t1 coefficients of a public key in 96..415 or 608..927.
size_t CountLargeT1(std::span<const uint8_t, kPublicKeySize> pk);

// ML-DSA.Verify with a context.
[[nodiscard]] bool Verify(std::span<const uint8_t> signature, std::span<const uint8_t> message,
                          std::span<const uint8_t> context,
                          std::span<const uint8_t, kPublicKeySize> pk);

}  // namespace ml_dsa_87
