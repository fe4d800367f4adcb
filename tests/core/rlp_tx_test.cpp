/*
 * Pins the byte encoding of transactions from the bottom up: RLP integers, strings and lists, then
 * the digest that gets signed, then complete signed transactions. Expected bytes are written out
 * as hex, so the encoder is not checked against itself. WorkedBody supplies one example
 * transaction to the digest and signing tests. Signing leaves its input untouched and returns a
 * new transaction, whose raw form and hash also cover the signature and public key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hexutil.h"
#include "crypto/keccak.h"
#include "crypto/ml_dsa_87.h"
#include "crypto/pqcrypto/sign.h"
#include "rlp/rlp.h"
#include "test_util.h"
#include "test_wallet.h"
#include "types/signer.h"
#include "types/transaction.h"
#include "wallet/ml_dsa_87/wallet.h"

namespace {

using hexutil::BigInt;

using testutil::Hex;
using testutil::Unhex;

TEST(RlpTest, Integers) {
  // Values up to 127 are their own single byte; from 128 on a length prefix of 0x80 plus the byte
  // count comes first. Zero is the empty string, 80. The last value has 32 bytes, hence a0.
  const std::pair<BigInt, std::string> cases[] = {
      {0, "80"},
      {1, "01"},
      {127, "7f"},
      {128, "8180"},
      {256, "820100"},
      {79791, "830137af"},
      {79793, "830137b1"},
      {BigInt("1000000000000000000"), "880de0b6b3a7640000"},
      {(BigInt(1) << 64) - 1, "88ffffffffffffffff"},
      {(BigInt(1) << 256) - 1, "a0" + std::string(64, 'f')},
  };
  for (const auto& [n, want] : cases) {
    rlp::Buffer b;
    ASSERT_TRUE(rlp::AppendBig(b, n));
    EXPECT_EQ(Hex(b), want) << n;
    // Whatever fits in 64 bits must encode the same through both functions. The bound is
    // inclusive, so the largest 64-bit value is tested in each.
    if (n <= std::numeric_limits<uint64_t>::max()) {
      rlp::Buffer u;
      rlp::AppendUint(u, static_cast<uint64_t>(n));
      EXPECT_EQ(Hex(u), want) << n;
    }
  }
  rlp::Buffer b;
  // RLP has no negative integers, so AppendBig reports failure.
  EXPECT_FALSE(rlp::AppendBig(b, -1));
}

TEST(RlpTest, StringsAndLists) {
  // 55 bytes is the longest short form, b7 being 0x80 plus 55. At 56 the length moves to a byte of
  // its own: b8, then 38.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{}, "80"},
      {{0x05}, "05"},
      {{0x00}, "00"},
      {{0x80}, "8180"},
      {std::vector<uint8_t>(55, 0xaa), "b7" + std::string(110, 'a')},
      {std::vector<uint8_t>(56, 0xaa), "b838" + std::string(112, 'a')},
  };
  for (const auto& [bytes, want] : cases) {
    rlp::Buffer b;
    rlp::AppendString(b, bytes);
    EXPECT_EQ(Hex(b), want);
  }
  // Compares only the leading bytes that the expected header covers and leaves out the zero
  // payload.
  const auto header = [](std::size_t n, std::string_view want) {
    rlp::Buffer b;
    rlp::AppendString(b, std::vector<uint8_t>(n));
    EXPECT_EQ(Hex(std::span<const uint8_t>(b).first(want.size() / 2)), want) << n;
  };
  // b9 announces two length bytes. 4627 is 0x1213, the signature size, and 2592 is 0x0a20, the
  // public key size.
  header(4627, "b91213");
  header(2592, "b90a20");
  header(49152, "b9c000");

  // A fixed-size array never takes the one-byte form.
  rlp::Buffer d;
  rlp::AppendFixed(d, std::vector<uint8_t>{1, 0, 0});
  EXPECT_EQ(Hex(d), "83010000");

  rlp::Buffer list;
  // The header depends on the payload's length, which is known only when the list ends, so EndList
  // needs the mark that StartList returned.
  const auto start = rlp::StartList(list);
  rlp::EndList(list, start);
  EXPECT_EQ(Hex(list), "c0");
  // A payload of 56 bytes takes the long list header.
  rlp::Buffer long_list;
  const auto s2 = rlp::StartList(long_list);
  for (int i = 0; i < 56; ++i) rlp::AppendUint(long_list, 1);
  rlp::EndList(long_list, s2);
  EXPECT_EQ(Hex(std::span<const uint8_t>(long_list).first(2)), "f838");

  types::AccessList al{{common::Address{}, {types::Hash{}}}};
  rlp::Buffer a;
  ASSERT_TRUE(types::AppendAccessList(a, al));
  // From the inside out: one 32-byte key with its prefix is 33 bytes, so its list starts with e1.
  // The 64-byte address takes 66 bytes with its header. 66 and 34 make a tuple payload of 100,
  // f864, and with that header the outer payload is 102, f866.
  EXPECT_EQ(Hex(a), "f866f864b840" + std::string(128, '0') + "e1a0" + std::string(64, '0'));
}

// Other tests rely on these numbers: chain 79791 is 0x137af, the tip 0x3b9aca00, the fee cap
// 0x77359400 and the gas 0x5208. A change here means new literals in the digest test.
types::DynamicFeeTx WorkedBody() {
  types::DynamicFeeTx b;
  b.ChainID = 79791;
  b.Nonce = 0;
  b.GasTipCap = 1000000000;
  b.GasFeeCap = 2000000000;
  b.Gas = 21000;
  common::Address to;
  to.bytes.fill(0x22);
  b.To = to;
  b.Value = BigInt("1000000000000000000");
  return b;
}

TEST(SignerTest, WorkedSigningDigest) {
  const auto tx = types::NewTx(WorkedBody());
  const std::vector<uint8_t> desc = {1, 0, 0};
  // One field per line: chain, nonce, tip, fee cap, gas, recipient, value, data, access list,
  // descriptor, extra parameters. Neither signature nor public key is part of it. The payload is
  // 100 bytes, 0x64.
  const std::string list =
      "f864"
      "830137af"
      "80"
      "843b9aca00"
      "8477359400"
      "825208"
      "b840" +
      std::string(128, '2') +
      "880de0b6b3a7640000"
      "80"
      "c0"
      "83010000"
      "80";
  // Catches a slip in the literal before it turns up as an unexplained digest mismatch: 102 bytes,
  // two digits each.
  ASSERT_EQ(list.size(), 2u * 102);
  // The transaction type byte 2 stands in front of the list and is hashed with it.
  std::vector<uint8_t> preimage = {2};
  const auto lb = Unhex(list);
  preimage.insert(preimage.end(), lb.begin(), lb.end());
  EXPECT_EQ(types::VoziSigner(79791).SigHash(tx, desc, {}), crypto::Keccak256(preimage));

  // value 0 and four bytes of data: a 98-byte list.
  auto body = WorkedBody();
  body.Value = 0;
  body.Data = {0xa9, 0x05, 0x9c, 0xbb};
  const std::string list2 =
      "f860"
      "830137af"
      "80"
      "843b9aca00"
      "8477359400"
      "825208"
      "b840" +
      std::string(128, '2') +
      "80"
      "84a9059cbb"
      "c0"
      "83010000"
      "80";
  std::vector<uint8_t> pre2 = {2};
  const auto l2 = Unhex(list2);
  pre2.insert(pre2.end(), l2.begin(), l2.end());
  EXPECT_EQ(types::VoziSigner(79791).SigHash(types::NewTx(body), desc, {}),
            crypto::Keccak256(pre2));
}

class SignedTxTest : public ::testing::Test {
 protected:
  // Built anew for each test. Make can yield an empty pointer, which the first test checks for
  // before use.
  std::unique_ptr<wallet::Wallet> w_ = testwallet::Make();
};

TEST_F(SignedTxTest, SignsVerifiablyAndHashesTheRawForm) {
  ASSERT_TRUE(w_);
  const auto tx = types::NewTx(WorkedBody());
  const types::VoziSigner signer(79791);
  auto s1 = types::SignTx(tx, signer, *w_);
  ASSERT_TRUE(s1) << s1.error();
  const auto& b = s1.value().Body();
  EXPECT_EQ(b.Signature.size(), types::kSignatureSize);
  EXPECT_EQ(b.PublicKey, w_->GetPK());
  EXPECT_EQ(b.Descriptor, descriptor::MLDSA87Descriptor());
  EXPECT_TRUE(b.ExtraParams.empty());
  // The unsigned transaction stays unsigned.
  EXPECT_TRUE(tx.Body().Signature.empty());

  // The digest is recomputed from the unsigned transaction, so verification does not depend on
  // what the signed copy claims to contain.
  const auto digest = signer.SigHash(tx, b.Descriptor.bytes, {});
  const auto ctx = ml_dsa_87::SigningContext(w_->GetDescriptor());
  // Verify takes the key as a fixed-size array, so the bytes are copied out of the vector.
  std::array<uint8_t, ml_dsa_87::kPublicKeySize> pk;
  std::copy(b.PublicKey.begin(), b.PublicKey.end(), pk.begin());
  EXPECT_TRUE(ml_dsa_87::Verify(b.Signature, digest, ctx, pk));

  auto raw = s1.value().MarshalBinary();
  ASSERT_TRUE(raw);
  EXPECT_EQ(s1.value().TxHash(), crypto::Keccak256(raw.value()));
  // Without its first byte the raw form hashes differently, so the type byte is part of the
  // transaction hash.
  EXPECT_NE(s1.value().TxHash(),
            crypto::Keccak256(std::span<const uint8_t>(raw.value()).subspan(1)));
  // The digest covers neither signature nor public key; the hash does.
  EXPECT_EQ(signer.SigHash(s1.value(), b.Descriptor.bytes, {}), digest);

  // Signing is randomized: the same transaction signed again gets another signature, and with it
  // another hash. Code must not expect a repeated call to give equal bytes.
  auto s2 = types::SignTx(tx, signer, *w_);
  ASSERT_TRUE(s2);
  EXPECT_NE(s2.value().Body().Signature, b.Signature);
  EXPECT_NE(s2.value().TxHash(), s1.value().TxHash());
}

TEST_F(SignedTxTest, RawFormSizes) {
  struct Case {
    BigInt chain;
    std::size_t size;
    std::string head;
  };
  // Chain 1 is a single byte and 79791 takes four, which explains the three bytes between the
  // sizes. 0x1c88 is 7304, the list payload; the type byte and the three header bytes bring it to
  // 7308.
  const Case cases[] = {{1, 7308, "02f91c88"}, {79791, 7311, "02f91c8b"}};
  for (const auto& c : cases) {
    types::DynamicFeeTx body;
    body.ChainID = c.chain;
    body.Nonce = 1;
    body.GasTipCap = 1;
    body.GasFeeCap = 2;
    body.Gas = 100;
    body.To = common::Address{};
    body.Value = 1;
    auto s = types::SignTx(types::NewTx(body), types::VoziSigner(c.chain), *w_);
    ASSERT_TRUE(s);
    auto raw = s.value().MarshalBinary();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw.value().size(), c.size);
    EXPECT_EQ(Hex(std::span<const uint8_t>(raw.value()).first(4)), c.head);
  }
}

TEST_F(SignedTxTest, ChainAgreementAndSizeChecks) {
  // Chain id 0 is not compared; the signed transaction carries the signer's chain.
  auto body = WorkedBody();
  body.ChainID = 0;
  const auto tx0 = types::NewTx(body);
  auto s = types::SignTx(tx0, types::VoziSigner(7), *w_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value().Body().ChainID, 7);

  const auto tx = types::NewTx(WorkedBody());
  auto bad = types::SignTx(tx, types::VoziSigner(79793), *w_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid chain id for signer: have 79791 want 79793");

  // One byte below and one above the required length.
  for (std::size_t n : {31u, 33u}) {
    auto r = pqcrypto::Sign(std::vector<uint8_t>(n), *w_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "hash is required to be exactly 32 bytes (" + std::to_string(n) + ")");
  }

  const std::vector<uint8_t> sig(4627), pk(2592), desc = {1, 0, 0};
  const types::VoziSigner signer(79791);
  struct Case {
    std::size_t sig, pk, desc;
    std::string err;
  };
  // Each entry has one wrong size and two right ones, so the message must come from the check
  // meant.
  const Case cases[] = {
      {4626, 2592, 3, "wrong size for ml-dsa-87 signature: got 4626, want 4627"},
      {4627, 2593, 3, "wrong size for ml-dsa-87 publickey: got 2593, want 2592"},
      {4627, 2592, 2, "wrong size for descriptor: got 2, want 3"},
  };
  for (const auto& c : cases) {
    auto r = types::WithAuthValues(tx, signer, std::vector<uint8_t>(c.sig),
                                   std::vector<uint8_t>(c.pk), std::vector<uint8_t>(c.desc), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.err);
  }
  // The refused attempts must not have written anything into the transaction they were given.
  EXPECT_TRUE(tx.Body().Signature.empty());
  auto ok = types::WithAuthValues(tx, signer, sig, pk, desc, {});
  ASSERT_TRUE(ok);
  // The copy with the signature keeps the time of the transaction it was made from.
  EXPECT_EQ(ok.value().Time(), tx.Time());
}

}  // namespace
