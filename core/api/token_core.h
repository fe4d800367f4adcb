// The token calls' core: call data for the five token methods, and the bounds on what a token
// contract answers. Token contracts are untrusted; nothing they return reaches the page unchecked.
// Every failure is a bare error code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dvrl/result.h"

namespace token {

// Result data larger than this is refused before it is decoded.
inline constexpr std::size_t kMaxResultBytes = 4096;
inline constexpr unsigned kMaxDecimals = 36;
// Token names are cut to this many bytes of UTF-8 after filtering.
inline constexpr std::size_t kMaxNameBytes = 32;
inline constexpr std::size_t kMaxSymbolLength = 11;

// The call data ("0x" and lower-case hex) for a kind ("balanceOf", "decimals", "symbol", "name",
// "transfer") and its argument texts: an owner for balanceOf, a recipient and a decimal amount
// for transfer. Fails with "E_TX_PARAMS", "E_TO" or "E_AMOUNT".
[[nodiscard]] dvrl::Result<std::string> tokenPack(std::string_view kind,
                                                  const std::vector<std::string>& args);

// A decoded result: the balance as decimal text, decimals as a number, the symbol or cleaned name
// as text, the transfer outcome as a boolean.
using TokenValue = std::variant<std::string, unsigned, bool>;

// Checks and decodes a node's "0x" result for a kind. Fails with "E_TOKEN_DATA",
// "E_TOKEN_SYMBOL" or "E_TX_PARAMS" (unknown kind, after the data was read).
[[nodiscard]] dvrl::Result<TokenValue> tokenUnpack(std::string_view kind, std::string_view result);

// "^[A-Za-z0-9._-]{1,11}$" and not "DVRL" in any letter case.
[[nodiscard]] bool AllowedSymbol(std::string_view symbol);

// Keeps the space, letters, decimal digits, punctuation and symbols (never U+FFFD, format or
// private-use characters, nor the Hangul fillers U+115F, U+1160, U+3164, U+FFA0), stops before
// the first kept character that would pass 32 bytes, and trims white space at both ends.
[[nodiscard]] std::string cleanText(std::string_view text);

}  // namespace token
