// Signing requests of any content must answer an envelope, never trap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/call.h"

namespace {

// The members that signTransfer and signCall read.
constexpr const char* kMembers[] = {"from", "to",     "data", "chainId", "nonce",
                                    "tip",  "feeCap", "gas",  "value"};

// One member value from a line of input: its first byte picks the page type.
api::PageValue Member(std::string_view line) {
  // A blank or missing line becomes an empty string, because reading the first byte below needs at
  // least one.
  if (line.empty()) return api::PageValue::String("");
  const char kind = line[0];
  line.remove_prefix(1);
  // Remainders other than 0, 1 and 2 make a string of the rest. The line "2abc" starts with byte
  // 50, and 50 % 6 is 2, so it gives the number 3, its remaining length.
  switch (kind % 6) {
    case 0:
      return api::PageValue::Undefined();
    case 1:
      return api::PageValue::Null();
    case 2:
      return api::PageValue::Number(static_cast<double>(line.size()));
    default:
      return api::PageValue::String(std::string(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the wallet is restored and set once, on the first input, and not again for each
  // one.
  static const bool opened = [] {
    std::vector<std::uint8_t> seed(51, 0x42);
    seed[0] = 1, seed[1] = 0, seed[2] = 0;
    auto w = wallet::RestoreFromSeedBytes(seed);
    if (!w) return false;
    (void)api::setWallet(std::move(w.value()));
    return true;
  }();
  if (!opened || size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool call = (in[0] & 1) != 0;
  in.remove_prefix(1);

  api::PageValue::Members members;
  for (const char* name : kMembers) {
    const auto nl = in.find('\n');
    members.emplace_back(name, Member(in.substr(0, nl)));
    // Once the lines run out, each name still to come gets an empty string, so the object holds
    // all nine members whatever the input length.
    if (nl == std::string_view::npos) {
      in = {};
    } else {
      in.remove_prefix(nl + 1);
    }
  }
  api::Value r = api::Invoke(call ? "signCall" : "signTransfer",
                             api::Args({api::PageValue::Object(std::move(members))}));
  if (!r.is_object() || !r.contains("ok")) __builtin_trap();
  return 0;
}
