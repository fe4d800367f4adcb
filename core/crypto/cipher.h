// AES-GCM sealing over BearSSL's constant-time AES (ct64) and GHASH (ctmul64).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dvrl/result.h"

namespace cipher {

inline constexpr std::size_t kGCMNonceSize = 12;
inline constexpr std::size_t kGCMTagSize = 16;

// Appends the ciphertext of plaintext and its 16-byte tag to dst and answers it. key is 16, 24
// or 32 bytes (AES-128/192/256), nonce exactly 12 bytes; a nonce must never repeat under one key.
// The caller owns and wipes key and plaintext.
[[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> EncryptGCM(
    std::vector<std::uint8_t> dst, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> ad);

// Opens ciphertext||tag. The answer is the plaintext, which the caller must wipe; on a bad tag
// nothing of the plaintext is kept.
[[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> DecryptGCM(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> ad);

}  // namespace cipher
