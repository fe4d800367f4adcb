#include "common/address.h"

#include <cstdio>
#include <cstdlib>

#include "crypto/sha.h"

namespace common {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

std::string LowerHex(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kLowerDigits[b >> 4]);
    out.push_back(kLowerDigits[b & 15]);
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::string ChecksumAddressHex(std::span<const uint8_t> bytes) {
  std::string digits = LowerHex(bytes);
  // The digest is as long as the input, so every digit has its own 4-bit group.
  std::vector<uint8_t> d = crypto::Shake256(
      std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), bytes.size());
  for (size_t j = 0; j < digits.size(); ++j) {
    char c = digits[j];
    if (c < 'a' || c > 'f') continue;
    uint8_t group = (j % 2 == 0) ? (d[j / 2] >> 4) : (d[j / 2] & 15);
    if (group >= 8) digits[j] = static_cast<char>(c - 'a' + 'A');
  }
  return "Q" + digits;
}

std::string Address::String() const { return ChecksumAddressHex(bytes); }

std::string Address::PlainText() const { return "Q" + LowerHex(bytes); }

std::string Address::Format(char verb, bool alternate) const {
  switch (verb) {
    case 'v':
    case 's':
      return String();
    case 'q':
      return "\"" + String() + "\"";
    case 'x':
      return (alternate ? "Q" : "") + LowerHex(bytes);
    case 'X':
      return (alternate ? "Q" : "") + Upper(LowerHex(bytes));
    case 'd': {
      std::string out = "[";
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        out += std::to_string(bytes[i]);
      }
      return out + "]";
    }
    default:
      return std::string("%!") + verb + "(address=" + LowerHex(bytes) + ")";
  }
}

bool IsAddress(std::string_view text) {
  if (text.empty() || text[0] != 'Q') return false;
  if (text.size() != kAddressTextLength) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (HexValue(text[i]) < 0) return false;
  }
  return true;
}

dvrl::Result<Address> NewAddressFromString(std::string_view text) {
  if (!IsAddress(text)) return dvrl::Err("invalid address");
  Address a;
  for (size_t i = 0; i < kAddressLength; ++i) {
    a.bytes[i] = static_cast<uint8_t>(HexValue(text[1 + 2 * i]) * 16 + HexValue(text[2 + 2 * i]));
  }
  return a;
}

Address MustParseAddress(std::string_view text) {
  auto a = NewAddressFromString(text);
  if (!a) {
    std::fprintf(stderr, "invalid VEZ address \"%.*s\": %s\n", static_cast<int>(text.size()),
                 text.data(), a.error().c_str());
    std::abort();
  }
  return a.value();
}

}  // namespace common
