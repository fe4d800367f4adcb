/*
 * Collects input into 136-byte blocks, absorbs each full block into the XKCP sponge, then pads and
 * squeezes a 32-byte digest. The one-shot functions drive the same hasher, so how the input is
 * split never changes the digest. Write may be called repeatedly, Sum once and last.
 */
#include "crypto/keccak.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include "KeccakSpongeWidth1600.h"
}

#include "common/wipe.h"

namespace crypto {
namespace {

// Rate and capacity add up to Keccak's 1600-bit state, and 1088 bits are the 136 bytes of kRate,
// so the two must change together.
constexpr unsigned kRateBits = 1088;
constexpr unsigned kCapacityBits = 512;
constexpr unsigned char kLegacyDomain = 0x01;

static_assert(sizeof(KeccakWidth1600_SpongeInstance) <= 224);
static_assert(alignof(KeccakWidth1600_SpongeInstance) <= 8);

KeccakWidth1600_SpongeInstance* Inst(unsigned char* p) {
  return reinterpret_cast<KeccakWidth1600_SpongeInstance*>(p);
}

}  // namespace

Keccak256Hasher::Keccak256Hasher() {
  KeccakWidth1600_SpongeInitialize(Inst(state_), kRateBits, kCapacityBits);
}

Keccak256Hasher::~Keccak256Hasher() {
  common::Wipe(state_, sizeof state_);
  common::Wipe(block_, sizeof block_);
}

void Keccak256Hasher::Write(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const std::size_t take = std::min(kRate - fill_, data.size());
    std::memcpy(block_ + fill_, data.data(), take);
    fill_ += take;
    data = data.subspan(take);
    // A full block is absorbed at once, so fill_ stays below kRate between calls. With 100 bytes
    // held and 50 written, 36 complete the block and 14 start the next.
    if (fill_ == kRate) {
      KeccakWidth1600_SpongeAbsorb(Inst(state_), block_, kRate);
      fill_ = 0;
    }
  }
}

Digest256 Keccak256Hasher::Sum() {
  Digest256 out{};
  if (fill_ > 0) KeccakWidth1600_SpongeAbsorb(Inst(state_), block_, fill_);
  fill_ = 0;
  KeccakWidth1600_SpongeAbsorbLastFewBits(Inst(state_), kLegacyDomain);
  KeccakWidth1600_SpongeSqueeze(Inst(state_), out.data(), out.size());
  return out;
}

Digest256 Keccak256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Keccak256Hasher h;
  for (auto p : parts) h.Write(p);
  return h.Sum();
}

Digest256 Keccak256(std::span<const std::uint8_t> data) {
  Keccak256Hasher h;
  h.Write(data);
  return h.Sum();
}

}  // namespace crypto
