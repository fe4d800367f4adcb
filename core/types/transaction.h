// The type-2 dynamic-fee transaction, its raw form and its hash.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/address.h"
#include "common/hexutil.h"
#include "crypto/keccak.h"
#include "crypto/ml_dsa_87.h"
#include "dvrl/result.h"
#include "rlp/rlp.h"
#include "wallet/common/descriptor.h"

namespace types {

using BigInt = hexutil::BigInt;
using Hash = crypto::Digest256;

inline constexpr std::uint8_t kDynamicFeeTxType = 2;
inline constexpr std::size_t kSignatureSize = ml_dsa_87::kSignatureSize;
inline constexpr std::size_t kPublicKeySize = ml_dsa_87::kPublicKeySize;
inline constexpr std::size_t kDescriptorSize = descriptor::kDescriptorSize;

struct AccessTuple {
  common::Address Address;
  std::vector<Hash> StorageKeys;
};
using AccessList = std::vector<AccessTuple>;

// Fields in the order of the RLP list; value members, so a copy is a deep copy.
struct DynamicFeeTx {
  BigInt ChainID;
  std::uint64_t Nonce = 0;
  BigInt GasTipCap;
  BigInt GasFeeCap;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;  // absent: contract creation
  BigInt Value;
  std::vector<std::uint8_t> Data;
  types::AccessList AccessList;
  descriptor::Descriptor Descriptor;  // zero until signed
  std::vector<std::uint8_t> ExtraParams;
  std::vector<std::uint8_t> Signature;
  std::vector<std::uint8_t> PublicKey;

  std::uint8_t TxType() const { return kDynamicFeeTxType; }
  DynamicFeeTx Copy() const { return *this; }
  // At most 3 descriptor bytes are taken.
  void SetAuthValues(const BigInt& chain_id, std::span<const std::uint8_t> descriptor,
                     std::vector<std::uint8_t> extra, std::vector<std::uint8_t> pk,
                     std::vector<std::uint8_t> sig);
  // Appends the RLP list of all thirteen fields; false for a negative integer.
  [[nodiscard]] bool Encode(rlp::Buffer& out) const;
};

// The access list as a list of [address, [storage keys]] items.
[[nodiscard]] bool AppendAccessList(rlp::Buffer& out, const AccessList& list);
// The nine items that the body and the signing list share, chain id to access list, with the
// given chain id in front; false for a negative integer.
[[nodiscard]] bool AppendSharedFields(rlp::Buffer& out, const DynamicFeeTx& tx,
                                      const BigInt& chain_id);

// The immutable wrapper: owns its body; the hash is computed once and cached.
class Transaction {
 public:
  const DynamicFeeTx& Body() const { return body_; }
  std::uint8_t Type() const { return body_.TxType(); }
  std::chrono::system_clock::time_point Time() const { return time_; }

  // The type byte followed by the body's RLP list.
  [[nodiscard]] dvrl::Result<void> EncodeTyped(rlp::Buffer& out) const;
  [[nodiscard]] dvrl::Result<rlp::Buffer> MarshalBinary() const;
  // Keccak-256 of the raw form.
  Hash TxHash() const;

 private:
  friend Transaction NewTx(const DynamicFeeTx& body);
  friend dvrl::Result<Transaction> WithAuthValues(const Transaction& tx, const class VoziSigner& s,
                                                  std::span<const std::uint8_t> sig,
                                                  std::span<const std::uint8_t> pk,
                                                  std::span<const std::uint8_t> descriptor,
                                                  std::span<const std::uint8_t> extra);
  Transaction(DynamicFeeTx body, std::chrono::system_clock::time_point t)
      : body_(std::move(body)), time_(t) {}

  DynamicFeeTx body_;
  std::chrono::system_clock::time_point time_;
  mutable std::optional<Hash> hash_;
};

// A transaction around a deep copy of body, created now.
Transaction NewTx(const DynamicFeeTx& body);

// Keccak-256 of the prefix byte followed by an encoding.
Hash PrefixedRlpHash(std::uint8_t prefix, std::span<const std::uint8_t> encoded);

}  // namespace types
