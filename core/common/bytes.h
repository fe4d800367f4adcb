// Byte views of text, the decimal byte list, and lenient hexadecimal reading.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The bytes of a text (UTF-8 or binary), without copying; the text must outlive the view.
inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The bytes as decimal numbers in square brackets, separated by spaces ("[1 2 255]").
[[nodiscard]] std::string ByteList(std::span<const uint8_t> bytes);

// Never fails: drops one leading "0x" or "0X", reads an odd-length text with a "0" in front, and
// stops silently at the first pair that is not two hexadecimal digits. The caller owns (and wipes,
// where the text was a secret) the result.
[[nodiscard]] std::vector<uint8_t> FromHex(std::string_view text);

}  // namespace common
