/*
 * Encodes calls to a token contract and vets what the contract answers, with one table of method
 * names and argument counts behind both directions. tokenPack checks the argument texts, turns
 * them into typed values and has the ABI encode them. tokenUnpack bounds the result's size,
 * decodes it and then applies the rule of its kind: a ceiling for decimals, AllowedSymbol for a
 * symbol, cleanText for a name. Only constants are shared, so the calls need no order.
 */
#include "api/token_core.h"

#include <algorithm>
#include <array>

#include "accounts/abi/builtin.h"
#include "api/codes.h"
#include "common/address.h"
#include "common/hexutil.h"
#include "common/strings.h"
#include "common/text.h"

namespace token {
namespace {

namespace abi = accounts::abi;

using hexutil::BigInt;

using api::codes::kAmount;
using api::codes::kTo;
using api::codes::kTokenData;
using api::codes::kTokenSymbol;
using api::codes::kTxParams;

// Digits of 2^256 - 1 in decimal.
constexpr std::size_t kMaxAmountDigits = 78;

const BigInt kMaxAmount = (BigInt(1) << 256) - 1;

struct KindInfo {
  std::string_view name;
  std::size_t arg_count;
};

// A kind added here also needs its own branch at the end of tokenUnpack, or its answers end as
// kTokenData. The count picks the argument types too: tokenPack reads the first as an address and
// the second as an amount.
constexpr std::array<KindInfo, 5> kKinds = {{
    {"balanceOf", 1},
    {"decimals", 0},
    {"symbol", 0},
    {"name", 0},
    {"transfer", 2},
}};

const KindInfo* FindKind(std::string_view kind) {
  for (const auto& k : kKinds) {
    if (k.name == kind) return &k;
  }
  return nullptr;
}

// The symbol pattern's character class, [A-Za-z0-9._-].
constexpr std::array<bool, 256> kSymbolChars = [] {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
  t['.'] = t['_'] = t['-'] = true;
  return t;
}();

dvrl::Result<common::Address> ReadAddress(std::string_view text) {
  auto a = common::NewAddressFromString(common::TrimSpace(text));
  if (!a) return dvrl::Err(kTo);
  return a.value();
}

// A base-10 integer from 1 to 2^256 - 1: an optional sign, then ASCII digits only.
dvrl::Result<BigInt> ReadAmount(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return dvrl::Err(kAmount);
  }
  // Leading zeros go first, so they don't count toward the digit limit and the big integer's
  // string constructor can't take "010" as octal; it reads as 10. For "000" the search gives npos,
  // which min turns into the full length, leaving an empty text.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  // Zero (all digits were zeros) and every negative value are refused alike.
  if (text.empty() || negative || text.size() > kMaxAmountDigits) return dvrl::Err(kAmount);
  BigInt amount(std::string{text});
  // The digit limit alone is not enough: 78 nines pass it but exceed 2^256 - 1.
  if (amount > kMaxAmount) return dvrl::Err(kAmount);
  return amount;
}

bool KeptCharacter(std::int32_t c) {
  // These are named one by one because their categories would let them through: U+FFFD is a symbol
  // and the four Hangul fillers count as letters, though they show as blank.
  if (c == 0xFFFD || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0) return false;
  if (c == ' ') return true;
  // Letters, decimal digits, punctuation and symbols; no marks, other numbers, separators,
  // controls, format, private-use or unassigned characters.
  const std::string_view category = common::GeneralCategory(c);
  return category == "Nd" || category[0] == 'L' || category[0] == 'P' || category[0] == 'S';
}

}  // namespace

dvrl::Result<std::string> tokenPack(std::string_view kind, const std::vector<std::string>& args) {
  const KindInfo* k = FindKind(kind);
  if (k == nullptr || args.size() != k->arg_count) return dvrl::Err(kTxParams);

  std::vector<abi::Value> values;
  if (k->arg_count >= 1) {
    auto to = ReadAddress(args[0]);
    if (!to) return dvrl::Err(to.error());
    values.push_back(abi::Value::Addr(to.value()));
  }
  if (k->arg_count == 2) {
    auto amount = ReadAmount(args[1]);
    if (!amount) return dvrl::Err(amount.error());
    values.push_back(abi::Value::Integer(std::move(amount).value()));
  }
  auto data = abi::TokenABI().Pack(k->name, values);
  if (!data) return dvrl::Err(data.error());
  return hexutil::Encode(data.value());
}

dvrl::Result<TokenValue> tokenUnpack(std::string_view kind, std::string_view result) {
  const std::string_view hex = common::TrimSpace(result);
  // Longer texts cannot decode to an accepted size; refuse them before decoding anything.
  if (hex.size() > 2 + 2 * kMaxResultBytes) return dvrl::Err(kTokenData);
  auto data = hexutil::Decode(hex);
  if (!data || data.value().size() > kMaxResultBytes) return dvrl::Err(kTokenData);

  const KindInfo* k = FindKind(kind);
  if (k == nullptr) return dvrl::Err(kTxParams);
  auto values = abi::TokenABI().Unpack(k->name, data.value());
  if (!values || values.value().size() != 1) return dvrl::Err(kTokenData);
  const abi::Value& v = values.value()[0];

  using VK = abi::Value::Kind;
  if (k->name == "balanceOf" && v.kind == VK::kInteger) return TokenValue(v.integer.str());
  if (k->name == "decimals" && v.kind == VK::kInteger) {
    // Compared as a big integer before narrowing to unsigned, so 36 passes, 37 is refused and the
    // conversion can't alter a huge answer first.
    if (v.integer > kMaxDecimals) return dvrl::Err(kTokenData);
    return TokenValue(v.integer.convert_to<unsigned>());
  }
  if (k->name == "symbol" && v.kind == VK::kString) {
    if (!AllowedSymbol(v.text)) return dvrl::Err(kTokenSymbol);
    return TokenValue(v.text);
  }
  if (k->name == "name" && v.kind == VK::kString) return TokenValue(cleanText(v.text));
  if (k->name == "transfer" && v.kind == VK::kBool) return TokenValue(v.boolean);
  return dvrl::Err(kTokenData);
}

bool AllowedSymbol(std::string_view symbol) {
  if (symbol.empty() || symbol.size() > kMaxSymbolLength) return false;
  if (!std::all_of(symbol.begin(), symbol.end(),
                   [](char c) { return kSymbolChars[static_cast<unsigned char>(c)]; })) {
    return false;
  }
  // The pattern admits only ASCII, so a byte-wise case fold is exact here.
  constexpr std::string_view kReserved = "dvrl";
  // Setting bit 0x20 maps 'D' (0x44) to 'd' (0x64). The four-iterator form also compares lengths,
  // so "DVRL" is refused while "DVRL2" passes.
  return !std::equal(symbol.begin(), symbol.end(), kReserved.begin(), kReserved.end(),
                     [](char a, char b) { return (a | 0x20) == b; });
}

std::string cleanText(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t width = 0;
    const std::int32_t c = common::DecodeCodePoint(text.substr(i), width);
    // A byte that does not start valid UTF-8 is one U+FFFD, which is never kept.
    if (c >= 0 && KeptCharacter(c)) {
      // Ends the name instead of skipping the character: with 31 bytes kept, a two-byte letter
      // stops the loop even if a one-byte letter follows. Whole characters are appended, so none
      // is cut in half.
      if (out.size() + width > kMaxNameBytes) break;
      out.append(text.substr(i, width));
    }
    i += width;
  }
  return std::string(common::TrimSpace(out));
}

}  // namespace token
