// Reading the page's signing requests and answering a signed transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/call.h"
#include "common/address.h"
#include "common/hexutil.h"
#include "dvrl/result.h"
#include "wallet/wallet.h"

namespace api {

// The member as a quantity; fails with "E_TX_PARAMS: <name>: <reader's message>".
[[nodiscard]] dvrl::Result<hexutil::BigInt> bigArg(const PageValue& req, std::string_view name);

// The member as optional bytes (absent, null, "" and "0x" are empty); fails with
// "E_TX_PARAMS: <name>" or, above limit bytes, "E_DATA_BIG".
[[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> hexData(const PageValue& req,
                                                              std::string_view name,
                                                              std::size_t limit);

// The request object of argument 0; anything else is an unexpected failure (throws).
const PageValue& RequestArg(const Args& args, std::string_view call);

// The member's text, trimmed of white space, as an address; nullopt when it is none.
[[nodiscard]] std::optional<common::Address> AddressMember(const PageValue& req,
                                                           std::string_view name);

// The six quantities of both requests, read and bounded in the calls' order.
struct Quantities {
  hexutil::BigInt chain_id, nonce, tip, fee_cap, gas, value;
};
[[nodiscard]] dvrl::Result<Quantities> ReadQuantities(const PageValue& req);
// nonce and gas within 64 bits, fee cap not below tip.
[[nodiscard]] bool WithinBounds(const Quantities& q);

// Builds the transaction of the bounded quantities, the recipient and the call data, signs it with
// the open wallet for its chain and answers {"raw", "hash"}.
[[nodiscard]] dvrl::Result<Value> SignAndAnswer(const Quantities& q, const common::Address& to,
                                                std::vector<std::uint8_t> data,
                                                const wallet::Wallet& w);

}  // namespace api
