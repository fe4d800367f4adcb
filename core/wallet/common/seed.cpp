/*
 * Joins and splits extended seeds, a 3-byte descriptor followed by a 48-byte seed, and hashes
 * public keys into addresses. Building from raw bytes checks only the length, then hands the two
 * parts to NewExtendedSeed, whose descriptor check therefore covers both ways in.
 */
#include "wallet/common/seed.h"

#include <algorithm>
#include <string>

#include "crypto/sha.h"

namespace common {

Seed ExtendedSeed::GetSeed() const {
  Seed s;
  std::copy(bytes.begin() + descriptor::kDescriptorSize, bytes.end(), s.bytes.begin());
  return s;
}

dvrl::Result<Seed> ToSeed(std::span<const uint8_t> bytes) {
  if (bytes.size() != kSeedSize) {
    return dvrl::Err("invalid seed size " + std::to_string(bytes.size()) + ", expected " +
                     std::to_string(kSeedSize));
  }
  Seed s;
  std::copy(bytes.begin(), bytes.end(), s.bytes.begin());
  return s;
}

dvrl::Result<ExtendedSeed> NewExtendedSeed(const descriptor::Descriptor& desc, const Seed& seed) {
  if (!desc.IsValidMLDSA87()) return dvrl::Err("invalid descriptor");
  ExtendedSeed e;
  std::copy(desc.bytes.begin(), desc.bytes.end(), e.bytes.begin());
  std::copy(seed.bytes.begin(), seed.bytes.end(), e.bytes.begin() + descriptor::kDescriptorSize);
  return e;
}

dvrl::Result<ExtendedSeed> NewExtendedSeedFromBytes(std::span<const uint8_t> bytes) {
  // Must come before the indexing and the copy, which have no bounds of their own: a 52-byte input
  // would write one byte past the 48-byte seed.
  if (bytes.size() != kExtendedSeedSize) return dvrl::Err("invalid length of extendedSeedBytes");
  descriptor::Descriptor desc{{bytes[0], bytes[1], bytes[2]}};
  Seed seed;
  std::copy(bytes.begin() + descriptor::kDescriptorSize, bytes.end(), seed.bytes.begin());
  return NewExtendedSeed(desc, seed);
}

Address UnsafeGetAddress(std::span<const uint8_t> pk, const descriptor::Descriptor& desc) {
  crypto::Shake256Stream h;
  // The descriptor is absorbed ahead of the key; swapping the two would change every address.
  h.Absorb(desc.bytes);
  h.Absorb(pk);
  Address a;
  h.Squeeze(a.bytes);
  return a;
}

}  // namespace common
