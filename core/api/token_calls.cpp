// tokenData and tokenResult: the page's way to talk to a token contract without the encoding.
#include <string>
#include <vector>

#include "api/call.h"
#include "api/token_core.h"

namespace api {

dvrl::Result<Value> TokenData(const Args& args) {
  if (args.size() == 0) return dvrl::Err(codes::kTxParams);
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) rest.push_back(args.Text(i));
  auto data = token::tokenPack(args.Text(0), rest);
  if (!data) return dvrl::Err(data.error());
  return Value(std::move(data).value());
}

dvrl::Result<Value> TokenResult(const Args& args) {
  if (args.size() != 2) return dvrl::Err(codes::kTxParams);
  auto v = token::tokenUnpack(args.Text(0), args.Text(1));
  if (!v) return dvrl::Err(v.error());
  return std::visit([](const auto& x) { return Value(x); }, v.value());
}

}  // namespace api
