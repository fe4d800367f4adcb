// Lenient hexadecimal reading of the client's common unit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace common {

// Never fails: drops one leading "0x" or "0X", reads an odd-length text with a "0" in front, and
// stops silently at the first pair that is not two hexadecimal digits. The caller owns (and wipes,
// where the text was a secret) the result.
std::vector<uint8_t> FromHex(std::string_view text);

}  // namespace common
