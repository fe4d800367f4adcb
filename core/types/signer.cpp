/*
 * Turns a transaction into a signed copy. SignTx checks the chain, hashes the shared fields with
 * the wallet's descriptor and empty extra parameters, and has the wallet sign that digest.
 * WithAuthValues then checks the sizes and fills a copy of the body. The descriptor and extra
 * parameters stored must be the ones that were hashed, or the signature would not match the
 * transaction.
 */
#include "types/signer.h"

#include <string>

#include "crypto/pqcrypto/sign.h"

namespace types {
namespace {

dvrl::Result<void> CheckChain(const Transaction& tx, const VoziSigner& s) {
  const BigInt& have = tx.Body().ChainID;
  // A chain id of zero counts as unset and passes; the signer's id is what gets hashed and stored.
  if (have != 0 && have != s.ChainId) {
    return dvrl::Err("invalid chain id for signer: have " + have.str() + " want " +
                     s.ChainId.str());
  }
  return {};
}

dvrl::Error SizeErr(const char* what, std::size_t got, std::size_t want) {
  return dvrl::Err(std::string("wrong size for ") + what + ": got " + std::to_string(got) +
                   ", want " + std::to_string(want));
}

}  // namespace

Hash VoziSigner::SigHash(const Transaction& tx, std::span<const std::uint8_t> descriptor,
                         std::span<const std::uint8_t> extra) const {
  if (tx.Type() != kDynamicFeeTxType) return Hash{};
  rlp::Buffer out;
  const std::size_t list = rlp::StartList(out);
  // Negative integers never reach here: every quantity is read as an unsigned number.
  (void)AppendSharedFields(out, tx.Body(), ChainId);
  // Encode writes the descriptor with AppendFixed, yet both forms give the same bytes here: they
  // differ only for a single byte below 0x80, and a descriptor has three.
  rlp::AppendString(out, descriptor);
  rlp::AppendString(out, extra);
  rlp::EndList(out, list);
  return PrefixedRlpHash(kDynamicFeeTxType, out);
}

dvrl::Result<VoziSigner::AuthValuesT> VoziSigner::AuthValues(
    const Transaction& tx, std::span<const std::uint8_t> sig, std::span<const std::uint8_t> pk,
    std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> extra) const {
  if (auto r = CheckChain(tx, *this); !r) return dvrl::Err(r.error());
  if (sig.size() != kSignatureSize)
    return SizeErr("ml-dsa-87 signature", sig.size(), kSignatureSize);
  if (pk.size() != kPublicKeySize) return SizeErr("ml-dsa-87 publickey", pk.size(), kPublicKeySize);
  // The exact size is enforced here because SetAuthValues would silently cut a longer descriptor
  // and pad a shorter one with zeros.
  if (descriptor.size() != kDescriptorSize) {
    return SizeErr("descriptor", descriptor.size(), kDescriptorSize);
  }
  return AuthValuesT{{sig.begin(), sig.end()},
                     {pk.begin(), pk.end()},
                     {descriptor.begin(), descriptor.end()},
                     {extra.begin(), extra.end()}};
}

dvrl::Result<Transaction> WithAuthValues(const Transaction& tx, const VoziSigner& s,
                                         std::span<const std::uint8_t> sig,
                                         std::span<const std::uint8_t> pk,
                                         std::span<const std::uint8_t> descriptor,
                                         std::span<const std::uint8_t> extra) {
  auto v = s.AuthValues(tx, sig, pk, descriptor, extra);
  if (!v) return dvrl::Err(v.error());
  DynamicFeeTx body = tx.Body().Copy();
  // Overwriting the chain id matters when tx had zero: the body must carry the id that SigHash
  // covered.
  body.SetAuthValues(s.ChainId, v.value().descriptor, std::move(v.value().extra),
                     std::move(v.value().pk), std::move(v.value().sig));
  return Transaction(std::move(body), tx.Time());
}

dvrl::Result<Transaction> SignTx(const Transaction& tx, const VoziSigner& s,
                                 const wallet::Wallet& w) {
  // AuthValues repeats this check, but only after the wallet has signed; testing first keeps the
  // wallet from signing for a mismatched chain.
  if (auto r = CheckChain(tx, s); !r) return dvrl::Err(r.error());
  const descriptor::Descriptor desc = w.GetDescriptor();
  const Hash digest = s.SigHash(tx, desc.bytes, {});
  auto sig = pqcrypto::Sign(digest, w);
  if (!sig) return dvrl::Err(sig.error());
  const std::vector<std::uint8_t> pk = w.GetPK();
  return WithAuthValues(tx, s, sig.value(), pk, desc.bytes, {});
}

}  // namespace types
