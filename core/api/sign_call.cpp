// signCall: a contract call signed with the open wallet, which must be the request's sender.
#include "api/sign_request.h"

namespace api {

dvrl::Result<Value> SignCall(const Args& args) {
  auto w = RequireOpenWallet();
  if (!w) return dvrl::Err(w.error());
  const PageValue& req = RequestArg(args, "signCall");
  const auto from = AddressMember(req, "from");
  if (!from || *from != w.value()->GetAddress()) return dvrl::Err(codes::kFrom);
  const auto to = AddressMember(req, "to");
  if (!to) return dvrl::Err(codes::kTo);
  auto data = hexData(req, "data", kMaxCallData);
  if (!data) return dvrl::Err(data.error());
  auto q = ReadQuantities(req);
  if (!q) return dvrl::Err(q.error());
  // A call must move value or carry data.
  if (!WithinBounds(q.value()) || (q.value().value.is_zero() && data.value().empty())) {
    return dvrl::Err(codes::kTxParams);
  }
  return SignAndAnswer(q.value(), *to, std::move(data.value()), *w.value());
}

}  // namespace api
