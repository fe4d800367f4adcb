// toPlanck: a decimal DVRL amount to an exact number of planck.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "api/call.h"
#include "common/hexutil.h"
#include "common/strings.h"

namespace api {
namespace {

using hexutil::BigInt;

constexpr std::size_t kPlanckDecimals = 18;
// Digits read straight into one machine word (10^18 < 2^63).
constexpr std::size_t kChunkDigits = 18;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllZeros(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

// "^[0-9]+(\.[0-9]+)?$"
bool MatchesAmount(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == std::string_view::npos) return AllDigits(s);
  return AllDigits(s.substr(0, dot)) && AllDigits(s.substr(dot + 1));
}

// Decimal digits to an integer by halves, high * 10^|low| + low, with |low| = kChunkDigits * 2^k:
// the work is that of a few large (Karatsuba) multiplications instead of one per digit, which
// made a long amount quadratic. pow[k] holds 10^(kChunkDigits * 2^k).
BigInt FromDecimal(std::string_view digits, const std::vector<BigInt>& pow) {
  if (digits.size() <= kChunkDigits) {
    std::uint64_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return BigInt(v);
  }
  std::size_t k = 0;
  while ((kChunkDigits << (k + 1)) < digits.size()) ++k;
  const std::size_t low = kChunkDigits << k;
  BigInt high = FromDecimal(digits.substr(0, digits.size() - low), pow);
  high *= pow[k];
  high += FromDecimal(digits.substr(digits.size() - low), pow);
  return high;
}

BigInt FromDecimal(std::string_view digits) {
  std::vector<BigInt> pow{BigInt(1000000000000000000ULL)};  // 10^18
  while ((kChunkDigits << pow.size()) < digits.size()) pow.push_back(pow.back() * pow.back());
  return FromDecimal(digits, pow);
}

// Exact: the value is whole, fraction digits are taken as written, and nothing is ever rounded.
dvrl::Result<BigInt> parseDVRL(std::string_view input) {
  std::string text(input);
  std::replace(text.begin(), text.end(), ',', '.');
  const std::string_view s = common::TrimSpace(text);
  if (!MatchesAmount(s)) return dvrl::Err(codes::kAmount);
  const auto dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (AllZeros(whole) && AllZeros(frac)) return dvrl::Err(codes::kAmount);
  const std::size_t kept = std::min(frac.size(), kPlanckDecimals);
  // A non-zero digit past the 18th leaves a fraction of a planck.
  if (!AllZeros(frac.substr(kept))) return dvrl::Err(codes::kDecimals);

  std::string_view int_part = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  std::string digits;
  digits.reserve(int_part.size() + kPlanckDecimals);
  digits.append(int_part);
  digits.append(frac.substr(0, kept));
  digits.append(kPlanckDecimals - kept, '0');
  const auto first = digits.find_first_not_of('0');
  return FromDecimal(std::string_view(digits).substr(first));
}

}  // namespace

dvrl::Result<Value> ToPlanck(const Args& args) {
  auto planck = parseDVRL(args.Text(0));
  if (!planck) return dvrl::Err(planck.error());
  return Value(hexutil::EncodeBig(planck.value()));
}

}  // namespace api
