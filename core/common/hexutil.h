// Hexadecimal codecs at the page boundary: "0x" quantities and "0x" byte strings.
// Every reader answers one of the fixed messages below as its error text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "dvrl/result.h"

namespace hexutil {

// Arbitrary-precision integer used for quantities (chain id, fees, amounts).
using BigInt = boost::multiprecision::cpp_int;

inline constexpr std::string_view kErrEmptyString = "empty hex string";
inline constexpr std::string_view kErrMissingPrefix = "hex string without 0x prefix";
inline constexpr std::string_view kErrEmptyNumber = "hex string \"0x\"";
inline constexpr std::string_view kErrLeadingZero = "hex number with leading zero digits";
inline constexpr std::string_view kErrBig256Range = "hex number > 256 bits";
inline constexpr std::string_view kErrSyntax = "invalid hex string";
inline constexpr std::string_view kErrOddLength = "hex string of odd length";

// Largest number of digits a quantity may have (256 bits).
inline constexpr std::size_t kMaxBigDigits = 64;

// The value of one hexadecimal digit of either case, or -1.
[[nodiscard]] int DigitValue(char c);

// "0x" followed by lower-case digits without leading zeros; zero is "0x0", a negative
// number "-0x" and its magnitude.
[[nodiscard]] std::string EncodeBig(const BigInt& n);

// Reads a quantity: "0x"/"0X", 1 to 64 digits of either case, no leading zero digit.
[[nodiscard]] dvrl::Result<BigInt> DecodeBig(std::string_view s);

// Reads a byte string: "0x"/"0X" followed by an even number of digits; "0x" alone is empty.
[[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> Decode(std::string_view s);

// "0x" followed by two lower-case digits a byte.
[[nodiscard]] std::string Encode(std::span<const std::uint8_t> b);

// Lower-case digits without prefix.
[[nodiscard]] std::string EncodeNoPrefix(std::span<const std::uint8_t> b);

// Digits of either case without prefix, even length; false (and out empty) otherwise.
[[nodiscard]] bool DecodeNoPrefix(std::string_view s, std::vector<std::uint8_t>& out);

}  // namespace hexutil
