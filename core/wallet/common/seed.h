// The 48-byte seed, the 51-byte extended seed and the address derivation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/address.h"
#include "common/wipe.h"
#include "dvrl/result.h"
#include "wallet/common/descriptor.h"

namespace common {

inline constexpr size_t kSeedSize = 48;
inline constexpr size_t kExtendedSeedSize = descriptor::kDescriptorSize + kSeedSize;

// Secret storage owned by its holder and zeroed when it goes away; every copy wipes itself too.
template <size_t N>
struct SecretBytes {
  std::array<uint8_t, N> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { Wipe(bytes.data(), bytes.size()); }
  void Clear() { Wipe(bytes.data(), bytes.size()); }
  std::span<const uint8_t> span() const { return bytes; }
};

using Seed = SecretBytes<kSeedSize>;

// Descriptor (bytes 0-2) followed by the seed (bytes 3-50).
struct ExtendedSeed : SecretBytes<kExtendedSeedSize> {
  descriptor::Descriptor GetDescriptor() const { return {{bytes[0], bytes[1], bytes[2]}}; }
  Seed GetSeed() const;
};

// Needs exactly 48 bytes: "invalid seed size %d, expected %d".
[[nodiscard]] dvrl::Result<Seed> ToSeed(std::span<const uint8_t> bytes);
// Needs exactly 51 bytes ("invalid length of extendedSeedBytes") with the descriptor 01 00 00.
[[nodiscard]] dvrl::Result<ExtendedSeed> NewExtendedSeedFromBytes(std::span<const uint8_t> bytes);
// Fails with "invalid descriptor" unless the descriptor is 01 00 00.
[[nodiscard]] dvrl::Result<ExtendedSeed> NewExtendedSeed(const descriptor::Descriptor& desc,
                                                         const Seed& seed);

// The first 64 bytes of SHAKE256(descriptor || public key).
Address UnsafeGetAddress(std::span<const uint8_t> pk, const descriptor::Descriptor& desc);

}  // namespace common
