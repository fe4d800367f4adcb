/*
 * Builds, encodes and hashes the dynamic-fee transaction. AppendSharedFields writes the leading
 * items for both the signing digest and the full body, which keeps their order identical; Encode
 * then adds the descriptor, extra parameters, signature and public key. EncodeTyped puts the type
 * byte in front, and TxHash hashes the same bytes.
 */
#include "types/transaction.h"

#include <algorithm>

namespace types {

void DynamicFeeTx::SetAuthValues(const BigInt& chain_id, std::span<const std::uint8_t> descriptor,
                                 std::vector<std::uint8_t> extra, std::vector<std::uint8_t> pk,
                                 std::vector<std::uint8_t> sig) {
  ChainID = chain_id;
  // Cleared first, so a descriptor shorter than the array leaves zeros and no bytes of an earlier
  // one.
  Descriptor = {};
  std::copy_n(descriptor.begin(), std::min(descriptor.size(), kDescriptorSize),
              Descriptor.bytes.begin());
  ExtraParams = std::move(extra);
  PublicKey = std::move(pk);
  Signature = std::move(sig);
}

bool AppendAccessList(rlp::Buffer& out, const AccessList& list) {
  const std::size_t outer = rlp::StartList(out);
  for (const auto& tuple : list) {
    const std::size_t item = rlp::StartList(out);
    rlp::AppendString(out, tuple.Address.bytes);
    // Each 32-byte key takes 33 bytes with its header, so two keys make a payload of 66 and the
    // list header f8 42. No keys give the single byte c0.
    const std::size_t keys = rlp::StartList(out);
    for (const auto& k : tuple.StorageKeys) rlp::AppendString(out, k);
    rlp::EndList(out, keys);
    rlp::EndList(out, item);
  }
  rlp::EndList(out, outer);
  return true;
}

bool AppendSharedFields(rlp::Buffer& out, const DynamicFeeTx& tx, const BigInt& chain_id) {
  bool ok = rlp::AppendBig(out, chain_id);
  rlp::AppendUint(out, tx.Nonce);
  // The append stands left of && so that it runs even after an earlier failure; a negative value
  // leaves out only its own item, and ok stays false.
  ok = rlp::AppendBig(out, tx.GasTipCap) && ok;
  ok = rlp::AppendBig(out, tx.GasFeeCap) && ok;
  rlp::AppendUint(out, tx.Gas);
  // An absent recipient (contract creation) is the empty string.
  rlp::AppendString(
      out, tx.To ? std::span<const std::uint8_t>(tx.To->bytes) : std::span<const std::uint8_t>());
  ok = rlp::AppendBig(out, tx.Value) && ok;
  rlp::AppendString(out, tx.Data);
  return AppendAccessList(out, tx.AccessList) && ok;
}

bool DynamicFeeTx::Encode(rlp::Buffer& out) const {
  const std::size_t list = rlp::StartList(out);
  const bool ok = AppendSharedFields(out, *this, ChainID);
  rlp::AppendFixed(out, Descriptor.bytes);
  rlp::AppendString(out, ExtraParams);
  rlp::AppendString(out, Signature);
  rlp::AppendString(out, PublicKey);
  rlp::EndList(out, list);
  return ok;
}

Transaction NewTx(const DynamicFeeTx& body) {
  return Transaction(body.Copy(), std::chrono::system_clock::now());
}

dvrl::Result<void> Transaction::EncodeTyped(rlp::Buffer& out) const {
  // The type byte is written before the body is tried, so after an error out holds a partial
  // encoding that must be dropped, as MarshalBinary does with its local buffer.
  out.push_back(body_.TxType());
  if (!body_.Encode(out)) return dvrl::Err("rlp: cannot encode negative big.Int");
  return {};
}

dvrl::Result<rlp::Buffer> Transaction::MarshalBinary() const {
  rlp::Buffer out;
  if (auto r = EncodeTyped(out); !r) return dvrl::Err(r.error());
  return out;
}

Hash PrefixedRlpHash(std::uint8_t prefix, std::span<const std::uint8_t> encoded) {
  const std::uint8_t p[1] = {prefix};
  return crypto::Keccak256({std::span<const std::uint8_t>(p), encoded});
}

Hash Transaction::TxHash() const {
  // The cached hash stays valid because no method changes body_ after construction; signing builds
  // a new Transaction, whose cache starts empty.
  if (!hash_) {
    rlp::Buffer body;
    // A body that cannot be encoded hashes as its partial encoding; this system never builds one.
    (void)body_.Encode(body);
    hash_ = PrefixedRlpHash(body_.TxType(), body);
  }
  return *hash_;
}

}  // namespace types
