// The keystore document: the extended seed encrypted under an Argon2id key (AES-256-GCM), as one
// compact JSON text with a fixed member order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/address.h"
#include "dvrl/result.h"
#include "wallet/wallet.h"

namespace keystore {

inline constexpr int kVersion = 1;
inline constexpr std::string_view kCipher = "aes-256-gcm";
inline constexpr std::string_view kKDF = "argon2id";
inline constexpr std::uint32_t kDKLen = 32;
inline constexpr std::size_t kSaltSize = 32;

// The two parameter sets this core writes.
inline constexpr std::uint32_t kStandardT = 4, kStandardM = 65536;  // 64 MiB
inline constexpr std::uint32_t kStrongT = 8, kStrongM = 262144;     // 256 MiB
inline constexpr std::uint8_t kP = 1;

// Upper bounds on what a document to be read may ask for; larger values are refused before any
// derivation starts.
struct KdfLimits {
  std::uint32_t t, m, p, dklen;
};
// Admits both written sets and keeps the memory (at most 512 MiB) well inside the module's
// 1 GiB. dklen is capped at the largest AES key.
inline constexpr KdfLimits kReadLimits{16, 524288, 8, 32};
inline constexpr std::uint32_t kMaxDKLen = 32;

inline constexpr const char* kErrDecrypt = "could not decrypt key with given password";

using UUID = std::array<std::uint8_t, 16>;

// A fresh random UUID of version 4; fails only when the random source does.
[[nodiscard]] dvrl::Result<UUID> NewRandomUUID();
std::string UUIDString(const UUID& id);
// 36 characters with hyphens, the same in braces or after "urn:uuid:", or 32 digits.
[[nodiscard]] bool ParseUUID(std::string_view s, UUID& out);

struct Key {
  UUID Id{};
  common::Address Address;
  std::unique_ptr<wallet::Wallet> Wallet;
};

// The "crypto" member, written with its members in declaration order and "kdfparams" sorted.
using CryptoJSON = nlohmann::ordered_json;

// Encrypts plaintext under Argon2id(password, fresh salt, t, m, p) with a fresh nonce. Plaintext
// and password stay the caller's to wipe; the derived key is wiped here.
[[nodiscard]] dvrl::Result<CryptoJSON> EncryptDataV1(std::span<const std::uint8_t> plaintext,
                                                     std::span<const std::uint8_t> password,
                                                     std::uint32_t t, std::uint32_t m,
                                                     std::uint8_t p);

// The document of a wallet under the given id; the extended seed is taken from the wallet and
// wiped here.
[[nodiscard]] dvrl::Result<std::string> EncryptKey(const UUID& id, const wallet::Wallet& w,
                                                   std::span<const std::uint8_t> password,
                                                   std::uint32_t t, std::uint32_t m,
                                                   std::uint8_t p);

// Reads and decrypts a document. doc_address, when given, receives the document's own
// "address" text (empty when absent or null) for the caller's comparison. The password stays the
// caller's to wipe; the derived key and the decrypted seed are wiped here on every path, and the
// answer's wallet wipes its secrets when it is destroyed.
[[nodiscard]] dvrl::Result<Key> DecryptKey(std::string_view document,
                                           std::span<const std::uint8_t> password,
                                           std::string* doc_address = nullptr,
                                           const KdfLimits& limits = kReadLimits);

// The document's address text against the decrypted key's: one leading "0x" and then one "Q"
// are removed, the rest compared ignoring case. An empty text is not compared (true).
[[nodiscard]] bool AddressMatches(std::string_view claimed, const common::Address& actual);

}  // namespace keystore
