// The 3-byte wallet descriptor: the wallet type, then two bytes that are zero for ML-DSA-87.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wallet/common/wallettype.h"

namespace descriptor {

inline constexpr size_t kDescriptorSize = 3;

struct Descriptor {
  std::array<uint8_t, kDescriptorSize> bytes{};

  wallettype::WalletType Type() const { return static_cast<wallettype::WalletType>(bytes[0]); }
  std::vector<uint8_t> ToBytes() const { return {bytes.begin(), bytes.end()}; }
  // Exactly 01 00 00.
  bool IsValidMLDSA87() const { return bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0; }

  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

inline Descriptor MLDSA87Descriptor() { return Descriptor{{1, 0, 0}}; }

}  // namespace descriptor
