/*
 * Exercises ML-DSA-87 key derivation, addresses, signing and wiping, then the seed and wallet type
 * checks and the random source. A fixed counting seed makes derived keys repeatable, so they can
 * be compared with literal digests or between two routes. Generated wallets and signatures draw
 * fresh bytes, so they are tested only for differing or for verifying. Failures are compared by
 * their exact error text, which makes that text part of what the tests hold fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "crypto/ml_dsa_87.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "crypto/sha.h"
#include "test_util.h"
#include "wallet/common/seed.h"
#include "wallet/common/wallettype.h"
#include "wallet/ml_dsa_87/wallet.h"
#include "wallet/wallet.h"

namespace {

using testutil::Hex;

// Byte i holds i, so a shifted or swapped byte would change the derived keys, which a constant
// fill could not show.
common::Seed CountingSeed() {
  common::Seed s;
  for (size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = static_cast<uint8_t>(i);
  return s;
}

// An empty span also counts as zero, so this says nothing about the length.
bool AllZero(std::span<const uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

// Public keys cross-checked against an independent FIPS 204 implementation.
TEST(MLDSA87, KeyGenerationKnownAnswers) {
  // These 32 bytes go into key generation directly, while the wallet path below hashes its 48
  // bytes first, so the two digests differ although both inputs count up from zero. Hashing the
  // public key keeps the expected value short.
  std::array<uint8_t, 32> xi{};
  for (size_t i = 0; i < xi.size(); ++i) xi[i] = static_cast<uint8_t>(i);
  auto kp = ml_dsa_87::NewMLDSA87FromSeed(xi);
  ASSERT_TRUE(kp.ok());
  EXPECT_EQ(Hex(crypto::Sha256(kp.value()->pk())),
            "91dc389cfaa01470b7f66eee45a4ae9026d154817c754dfe22298b3fa241ffcd");

  // The wallet path: xi = SHA-256 of the 48-byte seed.
  auto w = ml_dsa_87::NewWalletFromSeed(CountingSeed());
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(Hex(crypto::Sha256(w.value()->GetPK())),
            "9c1c1f4fa4509baf03e4168e049976c3972436f1a3722314a997de2a982cd303");
}

TEST(MLDSA87, SameSeedSameKeysAndAddress) {
  // One route takes the descriptor and seed as 51 bytes, the other the bare 48-byte seed; both
  // must end in the same keys. The address depends on the public key and descriptor alone, so it
  // can be recomputed without the seed.
  auto a = wallet::RestoreFromSeedBytes(
      common::NewExtendedSeed(descriptor::MLDSA87Descriptor(), CountingSeed()).value().bytes);
  auto b = ml_dsa_87::NewWalletFromSeed(CountingSeed());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value()->GetPK(), b.value()->GetPK());
  EXPECT_EQ(a.value()->GetAddress(), b.value()->GetAddress());
  EXPECT_EQ(a.value()->GetAddress(),
            common::UnsafeGetAddress(b.value()->GetPK(), descriptor::MLDSA87Descriptor()));
  auto g1 = wallet::Generate(wallettype::WalletType::ML_DSA_87);
  auto g2 = wallet::Generate(wallettype::WalletType::ML_DSA_87);
  ASSERT_TRUE(g1.ok() && g2.ok());
  EXPECT_NE(g1.value()->GetAddress(), g2.value()->GetAddress());
  auto other = wallet::Generate(wallettype::WalletType::SPHINCSPLUS_256S);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "unsupported wallet type");
}

TEST(MLDSA87, WeakKeyCheckCountsLargeT1Coefficients) {
  // Four coefficients packed into five bytes, ten bits each, least significant first.
  auto pk_with = [](unsigned c) {
    // The first 32 bytes are not coefficients and stay zero; the remaining 2560 hold 512 groups of
    // four, 2048 in all. The casts keep the low eight bits of each mix: 415 packs as 159, 125,
    // 246, 217, 103.
    std::array<uint8_t, ml_dsa_87::kPublicKeySize> pk{};
    for (size_t i = 32; i < pk.size(); i += 5) {
      pk[i] = static_cast<uint8_t>(c);
      pk[i + 1] = static_cast<uint8_t>((c >> 8) | (c << 2));
      pk[i + 2] = static_cast<uint8_t>((c >> 6) | (c << 4));
      pk[i + 3] = static_cast<uint8_t>((c >> 4) | (c << 6));
      pk[i + 4] = static_cast<uint8_t>(c >> 2);
    }
    return pk;
  };
  // The rows pin both edges of two large bands, 96 to 415 and 608 to 927, which mirror each other
  // under 1023 - c. A key repeats one coefficient throughout, so the count is either 0 or 2048.
  struct Case {
    unsigned coefficient;
    size_t large;
  } cases[] = {{0, 0},      {95, 0},     {96, 2048}, {415, 2048}, {416, 0}, {607, 0},
               {608, 2048}, {927, 2048}, {928, 0},   {1023, 0},   {500, 0}, {200, 2048}};
  for (const auto& c : cases) {
    EXPECT_EQ(ml_dsa_87::CountLargeT1(pk_with(c.coefficient)), c.large) << c.coefficient;
  }
  auto weak = ml_dsa_87::CheckWeakKey(pk_with(0));
  ASSERT_FALSE(weak.ok());
  EXPECT_EQ(weak.error(), "public key is weak: fewer than 76 of 2048 t1 coefficients are large");
  // 75 large coefficients are still weak, 76 are enough.
  auto pk = pk_with(0);
  // Starts again from the zero key, so calls do not add up. 100 fits in the low byte of a group
  // and leaves its other three coefficients zero, giving exactly n large ones; n may not exceed
  // the 512 groups.
  auto set_large = [&](size_t n) {
    pk = pk_with(0);
    for (size_t k = 0; k < n; ++k) {
      pk[32 + 5 * k] = 100;  // coefficient 4k = 100
    }
  };
  set_large(75);
  EXPECT_FALSE(ml_dsa_87::CheckWeakKey(pk).ok());
  set_large(76);
  EXPECT_TRUE(ml_dsa_87::CheckWeakKey(pk).ok());
  // Real keys are far from the bound.
  auto w = ml_dsa_87::NewWalletFromSeed(CountingSeed());
  // The large bands cover 640 of 1024 values, so evenly spread coefficients would give about 1280
  // of 2048. The seed is fixed, so the count is the same on each run.
  EXPECT_GT(ml_dsa_87::CountLargeT1(w.value()->KeyPair()->pk()), 1000u);
}

TEST(MLDSA87, SignaturesAreHedgedAndBoundToTheContext) {
  auto w = wallet::RestoreFromSeedBytes(
      common::NewExtendedSeed(descriptor::MLDSA87Descriptor(), CountingSeed()).value().bytes);
  ASSERT_TRUE(w.ok());
  const std::vector<uint8_t> digest(32, 0xab);
  auto s1 = w.value()->Sign(digest);
  auto s2 = w.value()->Sign(digest);
  ASSERT_TRUE(s1.ok() && s2.ok());
  EXPECT_EQ(s1.value().size(), ml_dsa_87::kSignatureSize);
  // Same key and digest, yet different signatures, because signing mixes in fresh random bytes;
  // both must still verify below.
  EXPECT_NE(s1.value(), s2.value());

  const auto ctx = ml_dsa_87::SigningContext(w.value()->GetDescriptor());
  // Verification needs the same context as signing, so changing these bytes would make existing
  // signatures fail.
  EXPECT_EQ(Hex(ctx), "564f5a4901010000");
  std::array<uint8_t, ml_dsa_87::kPublicKeySize> pk{};
  auto pkv = w.value()->GetPK();
  std::copy(pkv.begin(), pkv.end(), pk.begin());
  for (const auto& sig : {s1.value(), s2.value()}) {
    EXPECT_TRUE(ml_dsa_87::Verify(sig, digest, ctx, pk));
    EXPECT_FALSE(ml_dsa_87::Verify(sig, digest, {}, pk));
    auto other = digest;
    other[0] ^= 1;
    EXPECT_FALSE(ml_dsa_87::Verify(sig, other, ctx, pk));
  }

  // FIPS 204 allows at most 255 context bytes, so 256 is the first length refused.
  std::vector<uint8_t> long_ctx(256, 1);
  auto bad =
      ml_dsa_87::NewMLDSA87FromSeed(std::array<uint8_t, 32>{}).value()->Sign(digest, long_ctx);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid context");
}

TEST(MLDSA87, WipeZeroesSecretsAndKeepsPublicParts) {
  auto w = ml_dsa_87::NewWalletFromSeed(CountingSeed());
  ASSERT_TRUE(w.ok());
  auto& rec = *w.value();
  // Copied before the wipe, to show afterwards that the wallet can still be identified though it
  // can no longer sign.
  const auto addr = rec.GetAddress();
  const auto pk = rec.GetPK();
  rec.Wipe();
  EXPECT_TRUE(AllZero(rec.GetSeedBytes().bytes));
  EXPECT_TRUE(AllZero(rec.KeyPair()->sk()));
  EXPECT_TRUE(AllZero(rec.KeyPair()->seed()));
  EXPECT_EQ(rec.KeyPair()->state(), ml_dsa_87::KeyState::kWiped);
  EXPECT_EQ(rec.GetAddress(), addr);
  EXPECT_EQ(rec.GetPK(), pk);
  auto sig = rec.Sign(std::vector<uint8_t>(32));
  ASSERT_FALSE(sig.ok());
  EXPECT_EQ(sig.error(), "secret key is zeroized");

  // A key pair that never had a key reports a different error from a wiped one.
  ml_dsa_87::MLDSA87 fresh;
  auto none = fresh.Sign(std::vector<uint8_t>(32), {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "keypair is uninitialised");
}

TEST(ExtendedSeed, RefusesBadLengthsAndDescriptors) {
  // The length is checked before the descriptor: 50 zero bytes also lack a valid descriptor but
  // report the length. Restoring a wallet must pass on the same text as parsing the seed.
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {std::vector<uint8_t>(50, 0), "invalid length of extendedSeedBytes"},
      {std::vector<uint8_t>(52, 0), "invalid length of extendedSeedBytes"},
      {{}, "invalid length of extendedSeedBytes"},
      {std::vector<uint8_t>(51, 0), "invalid descriptor"},
      {[] {
         std::vector<uint8_t> b(51, 0);
         // The type byte is the accepted 1, so the non-zero third byte alone causes the refusal.
         b[0] = 1;
         b[2] = 1;
         return b;
       }(),
       "invalid descriptor"},
      {[] {
         std::vector<uint8_t> b(51, 0);
         b[0] = 2;
         return b;
       }(),
       "invalid descriptor"},
  };
  for (const auto& c : cases) {
    auto e = common::NewExtendedSeedFromBytes(c.bytes);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), c.error);
    auto w = wallet::RestoreFromSeedBytes(c.bytes);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), c.error);
  }
  auto s = common::ToSeed(std::vector<uint8_t>(47));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "invalid seed size 47, expected 48");

  // Filling the bytes directly skips the check in NewExtendedSeedFromBytes, so the wallet
  // constructor has to refuse the descriptor itself. Its message wraps the inner error.
  common::ExtendedSeed bad_desc;
  bad_desc.bytes[0] = 1;
  bad_desc.bytes[1] = 1;
  auto w = ml_dsa_87::NewWalletFromExtendedSeed(bad_desc);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(),
            "failed to generate ML_DSA_87 descriptor from extended seed: invalid ML_DSA_87 "
            "descriptor");
}

TEST(WalletType, NamesAndChecks) {
  using wallettype::WalletType;
  EXPECT_EQ(wallettype::Name(WalletType::SPHINCSPLUS_256S), "SPHINCSPLUS_256S");
  EXPECT_EQ(wallettype::Name(WalletType::ML_DSA_87), "ML_DSA_87");
  EXPECT_EQ(wallettype::Name(WalletType::InvalidWalletType), "InvalidWalletType");
  // A number outside the enum still gets a printable name that carries the number.
  EXPECT_EQ(wallettype::Name(static_cast<WalletType>(7)), "UnknownWalletType(7)");
  EXPECT_TRUE(wallettype::ToWalletType(1).ok());
  EXPECT_EQ(wallettype::ToWalletType(0).error(), "unknown wallet type: 0");
  EXPECT_EQ(wallettype::ToWalletType(255).error(), "unknown wallet type: 255");
  EXPECT_TRUE(wallettype::ToWalletTypeOf(1, WalletType::ML_DSA_87).ok());
  // 1 is a known type, so the failure is a mismatch and not an unknown type.
  EXPECT_EQ(wallettype::ToWalletTypeOf(1, WalletType::SPHINCSPLUS_256S).error(),
            "wallet type mismatch. expected: SPHINCSPLUS_256S, found: ML_DSA_87");
}

extern "C" int PQCLEAN_randombytes(uint8_t* out, size_t n);

// PQClean ignores its hook's result, so the core hands it bytes drawn beforehand and checks
// afterwards that exactly those were taken.
TEST(Random, PQCleanTakesOnlyTheBytesHandedToIt) {
  std::array<uint8_t, 32> given;
  given.fill(0x5a);
  {
    // The inner blocks end one scope before the next begins. A request of exactly the given size
    // takes the bytes; the failure check has to come after the draw it reports on.
    crypto::internal::NextDrawScope scope(given);
    std::array<uint8_t, 32> out{};
    PQCLEAN_randombytes(out.data(), out.size());
    EXPECT_EQ(out, given);
    EXPECT_FALSE(crypto::internal::TakeDrawFailure());
  }
  {
    crypto::internal::NextDrawScope scope(given);
    std::array<uint8_t, 16> out{};
    PQCLEAN_randombytes(out.data(), out.size());  // another size: the given bytes stay unused
    EXPECT_TRUE(crypto::internal::TakeDrawFailure());
  }
}

TEST(Random, FillsEveryByteAndNeverRepeats) {
  std::vector<uint8_t> a(100000), b(100000);
  ASSERT_TRUE(crypto::RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(crypto::RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  // Each byte value shows up; a short or partial fill would leave long zero runs.
  std::array<int, 256> seen{};
  for (uint8_t x : a) seen[x]++;
  // 100000 bytes give each value about 390 hits with a standard deviation near 20, so 200 lies
  // over nine deviations below and a proper random fill will practically never miss it.
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n > 200; }));
}

}  // namespace
