// The interface texts compiled into the core, each parsed once, when it is first used.
#pragma once

#include <string_view>

#include "accounts/abi/abi.h"

namespace accounts::abi {

// The token interface: balanceOf, decimals, symbol, name, transfer.
extern const std::string_view kTokenInterface;
// Calls described by decodeCall without a caller's text: transfer, approve, transferFrom,
// increaseAllowance, setApprovalForAll.
extern const std::string_view kKnownCalls;

// The parsed texts, shared read-only. A text that fails to parse is a build fault: its first use
// aborts.
const ABI& TokenABI();
const ABI& KnownCallsABI();

// Parses a built-in text with the precomputed selectors; aborts with the reader's message, naming
// the text by what, when it does not parse.
ABI ParseBuiltin(std::string_view text, const char* what);

// The selectors of every method in the two texts, precomputed so that start-up hashes nothing.
[[nodiscard]] dvrl::Result<Selector> BuiltinSelector(std::string_view sig);

}  // namespace accounts::abi
