// The complete table of the core's error codes: "E_" and capital letters, each a fixed text that
// the page maps to a message.
#pragma once

namespace api::codes {

inline constexpr const char* kLocked = "E_LOCKED";
inline constexpr const char* kMnemonic = "E_MNEMONIC";
inline constexpr const char* kSeed = "E_SEED";
inline constexpr const char* kWalletType = "E_WALLET_TYPE";
inline constexpr const char* kKeystore = "E_KEYSTORE";
inline constexpr const char* kKsAddr = "E_KS_ADDR";
inline constexpr const char* kPwShort = "E_PW_SHORT";
inline constexpr const char* kAmount = "E_AMOUNT";
inline constexpr const char* kDecimals = "E_DECIMALS";
inline constexpr const char* kTo = "E_TO";
inline constexpr const char* kFrom = "E_FROM";
inline constexpr const char* kTxParams = "E_TX_PARAMS";
inline constexpr const char* kDataBig = "E_DATA_BIG";
inline constexpr const char* kTokenData = "E_TOKEN_DATA";
inline constexpr const char* kTokenSymbol = "E_TOKEN_SYMBOL";

}  // namespace api::codes
