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

  types::DynamicFeeTx body;
  body.ChainID = q.value().chain_id;
  body.Nonce = static_cast<std::uint64_t>(q.value().nonce);
  body.GasTipCap = q.value().tip;
  body.GasFeeCap = q.value().fee_cap;
  body.Gas = static_cast<std::uint64_t>(q.value().gas);
  body.To = *to;
  body.Value = q.value().value;
  return SignAndAnswer(body, *w.value());
}

}  // namespace api
