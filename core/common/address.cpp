/*
 * Turns 64-byte addresses into text and back. The mixed-case form starts from the lower-case
 * digits and raises letters by a SHAKE256 digest of those same digits. Parsing runs one syntax
 * test over the whole text before it converts a digit, and it ignores letter case, so a text with
 * a wrong checksum still yields its bytes.
 */
#include "common/address.h"

#include <cstdio>
#include <cstdlib>

#include "common/bytes.h"
#include "common/hexutil.h"
#include "crypto/sha.h"

namespace common {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::string ChecksumAddressHex(std::span<const uint8_t> bytes) {
  std::string digits = hexutil::EncodeNoPrefix(bytes);
  // The digest is as long as the input, so every digit has its own 4-bit group.
  std::vector<uint8_t> d = crypto::Shake256(AsBytes(digits), bytes.size());
  for (size_t j = 0; j < digits.size(); ++j) {
    char c = digits[j];
    // Decimal digits have no case, so their digest groups go unused.
    if (c < 'a' || c > 'f') continue;
    // An even j takes the high half of digest byte j / 2 and an odd j the low half: digit 5 reads
    // d[2] & 15.
    uint8_t group = (j % 2 == 0) ? (d[j / 2] >> 4) : (d[j / 2] & 15);
    if (group >= 8) digits[j] = static_cast<char>(c - 'a' + 'A');
  }
  return "Q" + digits;
}

std::string Address::String() const { return ChecksumAddressHex(bytes); }

std::string Address::PlainText() const { return "Q" + hexutil::EncodeNoPrefix(bytes); }

std::string Address::Format(char verb, bool alternate) const {
  switch (verb) {
    case 'v':
    case 's':
      return String();
    case 'q':
      return "\"" + String() + "\"";
    case 'x':
      return (alternate ? "Q" : "") + hexutil::EncodeNoPrefix(bytes);
    case 'X':
      return (alternate ? "Q" : "") + Upper(hexutil::EncodeNoPrefix(bytes));
    case 'd':
      return ByteList(bytes);
    default:
      return std::string("%!") + verb + "(address=" + hexutil::EncodeNoPrefix(bytes) + ")";
  }
}

bool IsAddress(std::string_view text) {
  if (text.empty() || text[0] != 'Q') return false;
  if (text.size() != kAddressTextLength) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (hexutil::DigitValue(text[i]) < 0) return false;
  }
  return true;
}

dvrl::Result<Address> NewAddressFromString(std::string_view text) {
  if (!IsAddress(text)) return dvrl::Err("invalid address");
  Address a;
  for (size_t i = 0; i < kAddressLength; ++i) {
    // For i = 63 this reads text[127] and text[128], the last of the 129 characters. IsAddress has
    // already ruled out a -1 from DigitValue.
    a.bytes[i] = static_cast<uint8_t>(hexutil::DigitValue(text[1 + 2 * i]) * 16 +
                                      hexutil::DigitValue(text[2 + 2 * i]));
  }
  return a;
}

Address MustParseAddress(std::string_view text) {
  auto a = NewAddressFromString(text);
  if (!a) {
    // The precision bounds the print, because a string_view need not end in a zero byte.
    std::fprintf(stderr, "invalid VEZ address \"%.*s\": %s\n", static_cast<int>(text.size()),
                 text.data(), a.error().c_str());
    std::abort();
  }
  return a.value();
}

}  // namespace common
