// The fixed wallet and transfer that both halves of the ML-DSA benchmark use.
#pragma once

#include <utility>

namespace bench {

inline constexpr const char* kSeedHex =
    "010000"
    "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"
    "5a5a5a5a5a5a5a5a";

inline constexpr std::pair<const char*, const char*> kTransfer[] = {
    {"chainId", "0x137af"},
    {"nonce", "0x0"},
    {"tip", "0x3b9aca00"},
    {"feeCap", "0x77359400"},
    {"gas", "0x5208"},
    {"value", "0x1"},
    {"to",
     "Q000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d"
     "2e2f303132333435363738393a3b3c3d3e3f"},
};

}  // namespace bench
