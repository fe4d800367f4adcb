// signTransfer: a plain transfer signed with the open wallet.
#include "api/sign_request.h"

namespace api {

dvrl::Result<Value> SignTransfer(const Args& args) {
  auto w = RequireOpenWallet();
  if (!w) return dvrl::Err(w.error());
  const PageValue& req = RequestArg(args, "signTransfer");
  const auto to = AddressMember(req, "to");
  if (!to) return dvrl::Err(codes::kTo);
  auto q = ReadQuantities(req);
  if (!q) return dvrl::Err(q.error());
  if (!WithinBounds(q.value()) || q.value().value.is_zero()) return dvrl::Err(codes::kTxParams);
  return SignAndAnswer(q.value(), *to, {}, *w.value());
}

}  // namespace api
