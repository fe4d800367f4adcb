/*
 * Supplies two fixed interface texts and the selectors of the methods they list, and hands out the
 * parsed form of each text. TokenABI and KnownCallsABI each run ParseBuiltin on their first call,
 * and ParseBuiltin passes BuiltinSelector to the JSON reader so that selectors come from the table
 * and not from a hash. A method added to either text therefore needs a row in kSelectors as well.
 */
#include "accounts/abi/builtin.h"

#include <cstdio>
#include <cstdlib>

namespace accounts::abi {

const std::string_view kTokenInterface = R"([
{"type":"function","name":"balanceOf","stateMutability":"view","inputs":[{"name":"owner","type":"address"}],"outputs":[{"name":"","type":"uint256"}]},
{"type":"function","name":"decimals","stateMutability":"view","inputs":[],"outputs":[{"name":"","type":"uint8"}]},
{"type":"function","name":"symbol","stateMutability":"view","inputs":[],"outputs":[{"name":"","type":"string"}]},
{"type":"function","name":"name","stateMutability":"view","inputs":[],"outputs":[{"name":"","type":"string"}]},
{"type":"function","name":"transfer","inputs":[{"name":"to","type":"address"},{"name":"amount","type":"uint256"}],"outputs":[{"name":"","type":"bool"}]}
])";

const std::string_view kKnownCalls = R"([
{"type":"function","name":"transfer","inputs":[{"name":"to","type":"address"},{"name":"amount","type":"uint256"}]},
{"type":"function","name":"approve","inputs":[{"name":"spender","type":"address"},{"name":"amount","type":"uint256"}]},
{"type":"function","name":"transferFrom","inputs":[{"name":"from","type":"address"},{"name":"to","type":"address"},{"name":"amount","type":"uint256"}]},
{"type":"function","name":"increaseAllowance","inputs":[{"name":"spender","type":"address"},{"name":"addedValue","type":"uint256"}]},
{"type":"function","name":"setApprovalForAll","inputs":[{"name":"operator","type":"address"},{"name":"approved","type":"bool"}]}
])";

namespace {

// The sig text is the lookup key and is compared byte for byte: the method name and its canonical
// parameter types, without spaces or parameter names.
struct KnownSelector {
  std::string_view sig;
  Selector id;
};

// Keccak-256 of each signature, first 4 bytes (checked against the hash by the tests).
constexpr KnownSelector kSelectors[] = {
    {"balanceOf(address)", {0x70, 0xa0, 0x82, 0x31}},
    {"decimals()", {0x31, 0x3c, 0xe5, 0x67}},
    {"symbol()", {0x95, 0xd8, 0x9b, 0x41}},
    {"name()", {0x06, 0xfd, 0xde, 0x03}},
    {"transfer(address,uint256)", {0xa9, 0x05, 0x9c, 0xbb}},
    {"approve(address,uint256)", {0x09, 0x5e, 0xa7, 0xb3}},
    {"transferFrom(address,address,uint256)", {0x23, 0xb8, 0x72, 0xdd}},
    {"increaseAllowance(address,uint256)", {0x39, 0x50, 0x93, 0x51}},
    {"setApprovalForAll(address,bool)", {0xa2, 0x2c, 0xb4, 0x65}},
};

}  // namespace

dvrl::Result<Selector> BuiltinSelector(std::string_view sig) {
  // A linear scan is enough for so short a table. The row for transfer serves both texts, since
  // its signature is the same in each.
  for (const auto& s : kSelectors) {
    if (s.sig == sig) return s.id;
  }
  return dvrl::Err("no built-in selector for " + std::string(sig));
}

ABI ParseBuiltin(std::string_view text, const char* what) {
  auto abi = JSON(text, BuiltinSelector);
  if (!abi) {
    std::fprintf(stderr, "built-in %s interface: %s\n", what, abi.error().c_str());
    std::abort();
  }
  return std::move(abi).value();
}

// Parsed on first use rather than while the module starts, which the page waits for.
const ABI& TokenABI() {
  // A local static is initialised once even when several threads arrive together, and the returned
  // reference stays valid until the program's statics are destroyed.
  static const ABI abi = ParseBuiltin(kTokenInterface, "token");
  return abi;
}

const ABI& KnownCallsABI() {
  static const ABI abi = ParseBuiltin(kKnownCalls, "known-call");
  return abi;
}

}  // namespace accounts::abi
