// Minisign public keys and signatures (Ed25519 through libsodium). Both arrive as base64 of the
// whole minisign file, as the feed and the configuration carry them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dvrl/result.h"

namespace updater::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the data, "Ed": the data
  KeyId key_id{};
  std::array<std::uint8_t, kSignatureBytes> sig{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, kSignatureBytes> global_sig{};
};

// Standard base64 with padding; nullopt-like failure as an error text.
[[nodiscard]] dvrl::Result<std::string> base64_decode(std::string_view text);

[[nodiscard]] dvrl::Result<PublicKey> parse_public_key(std::string_view base64_file);
[[nodiscard]] dvrl::Result<Signature> parse_signature(std::string_view base64_file);

// Checks the key id, the signature over the file open for reading at `fd` (from its start) and
// the trusted comment's own signature. A prehashed signature reads the file in small pieces, a
// legacy one maps it, so the process's own memory stays small whatever the file's size.
[[nodiscard]] dvrl::Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd);

}  // namespace updater::minisign
