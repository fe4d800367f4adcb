// Keccak-256 with the legacy Keccak padding (domain byte 0x01), not SHA3-256 (0x06).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace crypto {

inline constexpr std::size_t kKeccak256Size = 32;
using Digest256 = std::array<std::uint8_t, kKeccak256Size>;

// Keccak-256 of the concatenation of the given byte strings.
[[nodiscard]] Digest256 Keccak256(std::initializer_list<std::span<const std::uint8_t>> parts);
[[nodiscard]] Digest256 Keccak256(std::span<const std::uint8_t> data);

// Incremental form for callers that stream their input (e.g. a prefix byte and an encoding).
class Keccak256Hasher {
 public:
  Keccak256Hasher();
  ~Keccak256Hasher();
  Keccak256Hasher(const Keccak256Hasher&) = delete;
  Keccak256Hasher& operator=(const Keccak256Hasher&) = delete;

  void Write(std::span<const std::uint8_t> data);
  // Ends absorbing; the hasher is then spent.
  [[nodiscard]] Digest256 Sum();

 private:
  static constexpr std::size_t kRate = 136;
  // Storage for the sponge (XKCP's state is 200 bytes plus counters, 8-byte aligned).
  alignas(8) unsigned char state_[224];
  // XKCP reads its input as 64-bit lanes; whole blocks go in from this aligned buffer only.
  alignas(8) unsigned char block_[kRate];
  std::size_t fill_ = 0;
};

}  // namespace crypto
