// SHA-256 and SHAKE256 (FIPS 180-4, FIPS 202) over PQClean's implementations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crypto {

inline constexpr size_t kSha256Size = 32;

// The digest is the caller's; a digest of a secret (the key-generation seed) must be wiped.
[[nodiscard]] std::array<uint8_t, kSha256Size> Sha256(std::span<const uint8_t> data);

// outlen bytes of SHAKE256 over data.
[[nodiscard]] std::vector<uint8_t> Shake256(std::span<const uint8_t> data, size_t outlen);

// Incremental SHAKE256: absorb parts, then squeeze once.
class Shake256Stream {
 public:
  Shake256Stream();
  Shake256Stream(const Shake256Stream&) = delete;
  Shake256Stream& operator=(const Shake256Stream&) = delete;
  ~Shake256Stream();

  void Absorb(std::span<const uint8_t> data);
  // Finalises and writes out.size() bytes; the stream is spent afterwards.
  void Squeeze(std::span<uint8_t> out);

 private:
  struct State;
  State* state_;
};

}  // namespace crypto
