// The signer for dynamic-fee transactions: the signing digest, size checks and SignTx.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dvrl/result.h"
#include "types/transaction.h"
#include "wallet/wallet.h"

namespace types {

class VoziSigner {
 public:
  explicit VoziSigner(BigInt chain_id) : ChainId(std::move(chain_id)) {}

  const BigInt& ChainID() const { return ChainId; }

  // Keccak-256 of 0x02 and the RLP list of the signer's chain id, the transaction's first eight
  // fields after its chain id, and the given descriptor and extra parameters. Covers neither the
  // signature nor the public key.
  Hash SigHash(const Transaction& tx, std::span<const std::uint8_t> descriptor,
               std::span<const std::uint8_t> extra) const;

  struct AuthValuesT {
    std::vector<std::uint8_t> sig, pk, descriptor, extra;
  };
  // Chain agreement, then the sizes of signature, public key and descriptor; answers copies.
  [[nodiscard]] dvrl::Result<AuthValuesT> AuthValues(const Transaction& tx,
                                                     std::span<const std::uint8_t> sig,
                                                     std::span<const std::uint8_t> pk,
                                                     std::span<const std::uint8_t> descriptor,
                                                     std::span<const std::uint8_t> extra) const;

  BigInt ChainId;
};

// A new transaction that carries the signing values; tx itself is not changed.
[[nodiscard]] dvrl::Result<Transaction> WithAuthValues(const Transaction& tx, const VoziSigner& s,
                                                       std::span<const std::uint8_t> sig,
                                                       std::span<const std::uint8_t> pk,
                                                       std::span<const std::uint8_t> descriptor,
                                                       std::span<const std::uint8_t> extra);

// Signs tx for the signer's chain with the wallet's key; the answer is a new transaction.
[[nodiscard]] dvrl::Result<Transaction> SignTx(const Transaction& tx, const VoziSigner& s,
                                               const wallet::Wallet& w);

}  // namespace types
