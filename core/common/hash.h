// A 32-byte hash and its text form "0x" followed by 64 lower-case digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

inline constexpr size_t kHashLength = 32;

struct Hash {
  std::array<uint8_t, kHashLength> bytes{};

  std::string Hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    out.reserve(2 + 2 * kHashLength);
    for (uint8_t b : bytes) {
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
    return out;
  }

  friend bool operator==(const Hash&, const Hash&) = default;
};

}  // namespace common
