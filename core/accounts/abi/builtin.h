// The interface texts compiled into the core, parsed once while the core starts.
#pragma once

#include <string_view>

#include "accounts/abi/abi.h"

namespace accounts::abi {

// The token interface: balanceOf, decimals, symbol, name, transfer.
extern const std::string_view kTokenInterface;
// Calls described by decodeCall without a caller's text: transfer, approve, transferFrom,
// increaseAllowance, setApprovalForAll.
extern const std::string_view kKnownCalls;

// The parsed texts, shared read-only. A text that fails to parse stops the core's start.
const ABI& TokenABI();
const ABI& KnownCallsABI();

// The selectors of every method in the two texts, precomputed so that start-up hashes nothing.
[[nodiscard]] dvrl::Result<Selector> BuiltinSelector(std::string_view sig);

}  // namespace accounts::abi
