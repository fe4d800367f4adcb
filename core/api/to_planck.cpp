// toPlanck: a decimal DVRL amount to an exact number of planck.
#include <algorithm>
#include <string>

#include <boost/multiprecision/cpp_int.hpp>

#include "api/call.h"
#include "common/hexutil.h"
#include "common/strings.h"

namespace api {
namespace {

using boost::multiprecision::cpp_rational;
using hexutil::BigInt;

constexpr unsigned kPlanckDecimals = 18;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "^[0-9]+(\.[0-9]+)?$"
bool MatchesAmount(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == std::string_view::npos) return AllDigits(s);
  return AllDigits(s.substr(0, dot)) && AllDigits(s.substr(dot + 1));
}

// Exact rational arithmetic throughout; no floating point.
dvrl::Result<BigInt> parseDVRL(std::string_view input) {
  std::string text(input);
  std::replace(text.begin(), text.end(), ',', '.');
  const std::string_view s = common::TrimSpace(text);
  if (!MatchesAmount(s)) return dvrl::Err(codes::kAmount);
  const auto dot = s.find('.');
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  std::string digits(s.substr(0, dot));
  digits.append(frac);
  // The integer reader takes a leading zero for octal.
  const auto first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
  const cpp_rational amount(
      BigInt(digits), boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(frac.size())));
  if (amount <= 0) return dvrl::Err(codes::kAmount);
  const cpp_rational planck =
      amount * cpp_rational(boost::multiprecision::pow(BigInt(10), kPlanckDecimals));
  if (boost::multiprecision::denominator(planck) != 1) return dvrl::Err(codes::kDecimals);
  return BigInt(boost::multiprecision::numerator(planck));
}

}  // namespace

dvrl::Result<Value> ToPlanck(const Args& args) {
  auto planck = parseDVRL(args.Text(0));
  if (!planck) return dvrl::Err(planck.error());
  return Value(hexutil::EncodeBig(planck.value()));
}

}  // namespace api
