// The 64-byte address and its text forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dvrl/result.h"

namespace common {

inline constexpr size_t kAddressLength = 64;
// "Q" followed by 128 hexadecimal digits.
inline constexpr size_t kAddressTextLength = 1 + 2 * kAddressLength;

struct Address {
  std::array<uint8_t, kAddressLength> bytes{};

  // The checksummed text ("Q" and 128 digits whose letters carry the checksum case); the form of
  // every address the core returns.
  std::string String() const;
  // "Q" and the 128 digits in lower case; the keystore document's form.
  std::string PlainText() const;
  // The printing forms by format verb: v, s (checksummed), q (quoted), x / X (digits without "Q",
  // with "Q" when alternate), d (decimal byte list); any other verb gives "%!c(address=...)".
  std::string Format(char verb, bool alternate = false) const;

  friend bool operator==(const Address&, const Address&) = default;
};

// Checksummed text of any byte string: "Q", then the lower-case digits with each letter a-f upper
// cased where the matching 4-bit group of SHAKE256 over the lower-case digits is 8 or more.
std::string ChecksumAddressHex(std::span<const uint8_t> bytes);

// True for "Q" followed by exactly 128 digits of either case. The checksum is not tested, and
// nothing is trimmed.
[[nodiscard]] bool IsAddress(std::string_view text);

// The 64 bytes of an address text; fails with "invalid address" where IsAddress refuses it.
[[nodiscard]] dvrl::Result<Address> NewAddressFromString(std::string_view text);

// For address constants written into the core only: a refused text aborts.
Address MustParseAddress(std::string_view text);

}  // namespace common
