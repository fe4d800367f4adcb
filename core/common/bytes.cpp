/*
 * Writes bytes as a decimal list and reads hexadecimal text leniently, keeping the whole bytes
 * that come before the first bad pair.
 */
#include "common/bytes.h"

#include <string>

#include "common/hexutil.h"

namespace common {

std::string ByteList(std::span<const uint8_t> bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

std::vector<uint8_t> FromHex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // An odd count shifts every pair by the "0" in front.
  bool pad = text.size() % 2 == 1;
  size_t total = text.size() + (pad ? 1 : 0);
  std::vector<uint8_t> out;
  out.reserve(total / 2);
  // Reads the text as if the "0" were stored in front, without copying it: "abc" has a total of 4
  // and gives the pairs "0a" and "bc".
  auto at = [&](size_t i) { return pad ? (i == 0 ? '0' : text[i - 1]) : text[i]; };
  for (size_t i = 0; i + 1 < total; i += 2) {
    int hi = hexutil::DigitValue(at(i));
    int lo = hexutil::DigitValue(at(i + 1));
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace common
