/*
 * Converts between hexadecimal text and big integers or byte strings, with DigitValue as the
 * shared test for a digit. The prefixed readers return at the first failed check, so the order of
 * the checks decides which message a text gets. The quantity reader refuses leading zeros, while
 * the byte-string reader keeps them because each pair there is one byte.
 */
#include "common/hexutil.h"

#include <iterator>

namespace hexutil {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

bool Has0xPrefix(std::string_view s) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

dvrl::Error ErrOf(std::string_view msg) { return dvrl::Err(std::string(msg)); }

}  // namespace

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string EncodeBig(const BigInt& n) {
  if (n.is_zero()) return "0x0";
  std::vector<std::uint8_t> be;
  boost::multiprecision::export_bits(n < 0 ? BigInt(-n) : n, std::back_inserter(be), 8, true);
  std::string digits = EncodeNoPrefix(be);
  // Whole bytes can leave one zero digit in front: 256 exports as 01 00, giving "0100" and then
  // "0x100". Zero has returned above, so a non-zero digit is there to be found.
  const std::size_t first = digits.find_first_not_of('0');
  return (n < 0 ? "-0x" : "0x") + digits.substr(first);
}

dvrl::Result<BigInt> DecodeBig(std::string_view s) {
  if (s.empty()) return ErrOf(kErrEmptyString);
  if (!Has0xPrefix(s)) return ErrOf(kErrMissingPrefix);
  std::string_view raw = s.substr(2);
  if (raw.empty()) return ErrOf(kErrEmptyNumber);
  if (raw.size() > 1 && raw[0] == '0') return ErrOf(kErrLeadingZero);
  // Only the length counts here, so an over-long text reports the range even when it also holds a
  // bad digit.
  if (raw.size() > kMaxBigDigits) return ErrOf(kErrBig256Range);
  // Fill 64-bit words from the least significant end, sixteen digits at a time.
  BigInt n = 0;
  std::size_t end = raw.size();
  unsigned shift = 0;
  while (end > 0) {
    // Seventeen digits take two rounds: the last sixteen fill the low word, then begin is 0 and
    // the one digit left lands at shift 64.
    std::size_t begin = end >= 16 ? end - 16 : 0;
    std::uint64_t word = 0;
    for (std::size_t i = begin; i < end; ++i) {
      int v = DigitValue(raw[i]);
      if (v < 0) return ErrOf(kErrSyntax);
      word = (word << 4) | static_cast<std::uint64_t>(v);
    }
    n |= BigInt(word) << shift;
    shift += 64;
    end = begin;
  }
  return n;
}

dvrl::Result<std::vector<std::uint8_t>> Decode(std::string_view s) {
  if (s.empty()) return ErrOf(kErrEmptyString);
  if (!Has0xPrefix(s)) return ErrOf(kErrMissingPrefix);
  std::string_view raw = s.substr(2);
  std::vector<std::uint8_t> out;
  out.reserve(raw.size() / 2);
  std::size_t i = 0;
  // With an odd count the loop leaves i on the unpaired digit: "0xabc" stops at i = 2 and ends in
  // the odd-length error.
  for (; i + 1 < raw.size(); i += 2) {
    int hi = DigitValue(raw[i]), lo = DigitValue(raw[i + 1]);
    if (hi < 0 || lo < 0) return ErrOf(kErrSyntax);
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  if (i < raw.size()) {
    // A trailing odd digit is checked before the length is blamed.
    if (DigitValue(raw[i]) < 0) return ErrOf(kErrSyntax);
    return ErrOf(kErrOddLength);
  }
  return out;
}

std::string EncodeNoPrefix(std::span<const std::uint8_t> b) {
  std::string out;
  out.resize(b.size() * 2);
  for (std::size_t i = 0; i < b.size(); ++i) {
    out[2 * i] = kDigits[b[i] >> 4];
    out[2 * i + 1] = kDigits[b[i] & 0xf];
  }
  return out;
}

std::string Encode(std::span<const std::uint8_t> b) { return "0x" + EncodeNoPrefix(b); }

bool DecodeNoPrefix(std::string_view s, std::vector<std::uint8_t>& out) {
  out.clear();
  if (s.size() % 2 != 0) return false;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int hi = DigitValue(s[i]), lo = DigitValue(s[i + 1]);
    if (hi < 0 || lo < 0) {
      // Drops the bytes decoded so far, so that a failed call leaves no partial result.
      out.clear();
      return false;
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace hexutil
