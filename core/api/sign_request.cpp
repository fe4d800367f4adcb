/*
 * Reads a page's request object member by member and turns the result into a signed dynamic-fee
 * transaction. Malformed members come back as an error result or an empty optional, while a
 * request that is not an object throws. The functions hold no state, so the caller sets the order:
 * read the members, pass WithinBounds, then call SignAndAnswer. That last step narrows nonce and
 * gas to 64 bits without checking them again.
 */
#include "api/sign_request.h"

#include <stdexcept>
#include <string>

#include "common/strings.h"
#include "types/signer.h"

namespace api {

dvrl::Result<hexutil::BigInt> bigArg(const PageValue& req, std::string_view name) {
  auto n = hexutil::DecodeBig(req.Member(name).Text());
  if (!n)
    return dvrl::Err(std::string(codes::kTxParams) + ": " + std::string(name) + ": " + n.error());
  return n;
}

dvrl::Result<std::vector<std::uint8_t>> hexData(const PageValue& req, std::string_view name,
                                                std::size_t limit) {
  const PageValue& v = req.Member(name);
  // Tested by kind before the text is read, because the text of an undefined value is a
  // placeholder and not an empty string; decoding it would refuse a request that merely leaves the
  // member out.
  if (v.kind() == Kind::kUndefined || v.kind() == Kind::kNull) return std::vector<std::uint8_t>{};
  const std::string text = v.Text();
  if (text.empty() || text == "0x") return std::vector<std::uint8_t>{};
  auto b = hexutil::Decode(text);
  if (!b) return dvrl::Err(std::string(codes::kTxParams) + ": " + std::string(name));
  if (b.value().size() > limit) return dvrl::Err(codes::kDataBig);
  return b;
}

const PageValue& RequestArg(const Args& args, std::string_view call) {
  const PageValue& req = args.At(0);
  if (req.kind() != Kind::kObject) {
    throw std::invalid_argument(std::string(call) + ": the request is not an object");
  }
  return req;
}

std::optional<common::Address> AddressMember(const PageValue& req, std::string_view name) {
  const std::string text = req.Member(name).Text();
  auto a = common::NewAddressFromString(common::TrimSpace(text));
  if (!a) return std::nullopt;
  return a.value();
}

dvrl::Result<Quantities> ReadQuantities(const PageValue& req) {
  Quantities q;
  // The two arrays pair by index, so a slot and its name must move together. Reading stops at the
  // first bad member: with nonce and gas both malformed, the error names nonce.
  hexutil::BigInt* slots[] = {&q.chain_id, &q.nonce, &q.tip, &q.fee_cap, &q.gas, &q.value};
  const char* names[] = {"chainId", "nonce", "tip", "feeCap", "gas", "value"};
  for (std::size_t i = 0; i < 6; ++i) {
    auto n = bigArg(req, names[i]);
    if (!n) return dvrl::Err(n.error());
    *slots[i] = std::move(n.value());
  }
  return q;
}

namespace {

bool FitsUint64(const hexutil::BigInt& n) {
  // Dropping the low 64 bits leaves zero for 2^64 - 1, but 1 for 2^64, which is refused.
  const hexutil::BigInt high = n >> 64;
  return n >= 0 && high.is_zero();
}

}  // namespace

bool WithinBounds(const Quantities& q) {
  return FitsUint64(q.nonce) && FitsUint64(q.gas) && q.fee_cap >= q.tip;
}

dvrl::Result<Value> SignAndAnswer(const Quantities& q, const common::Address& to,
                                  std::vector<std::uint8_t> data, const wallet::Wallet& w) {
  types::DynamicFeeTx body;
  body.ChainID = q.chain_id;
  body.Nonce = static_cast<std::uint64_t>(q.nonce);
  body.GasTipCap = q.tip;
  body.GasFeeCap = q.fee_cap;
  body.Gas = static_cast<std::uint64_t>(q.gas);
  body.To = to;
  body.Value = q.value;
  body.Data = std::move(data);
  const types::Transaction tx = types::NewTx(body);
  const types::VoziSigner signer(body.ChainID);
  auto signed_tx = types::SignTx(tx, signer, w);
  if (!signed_tx) return dvrl::Err(signed_tx.error());
  auto raw = signed_tx.value().MarshalBinary();
  if (!raw) return dvrl::Err(raw.error());
  Value out = Value::object();
  out["raw"] = hexutil::Encode(raw.value());
  out["hash"] = hexutil::Encode(signed_tx.value().TxHash());
  return out;
}

}  // namespace api
