// Bytes to recovery-phrase words and back: 12 bits per word, most significant bit first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dvrl/result.h"

namespace misc {

// Words joined by single spaces; the byte count must be a multiple of 3 ("byte count needs to be
// a multiple of 3"). The caller owns (and wipes) the phrase.
[[nodiscard]] dvrl::Result<std::string> BinToMnemonic(std::span<const uint8_t> bytes);

// The words split at every single space, exactly as written (lower case): "word count = %d must
// be even", "invalid word in mnemonic". n words give 3n/2 bytes, which the caller owns and wipes
// (a phrase's bytes are an extended seed); on failure nothing decoded is kept.
[[nodiscard]] dvrl::Result<std::vector<uint8_t>> MnemonicToBin(std::string_view phrase);

// The index of a word in the list, or -1.
int WordIndex(std::string_view word);

}  // namespace misc
