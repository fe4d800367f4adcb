/*
 * Checks the two primitives used for password-based encryption, AES-GCM and Argon2id, against
 * known answers and then against input they must refuse. EncryptGCM returns ciphertext with the
 * tag behind it, and DecryptGCM takes that same layout back. Refusals come as failed results, not
 * exceptions, so each test asserts success before it reads a value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/hexutil.h"
#include "crypto/argon2id.h"
#include "crypto/cipher.h"
#include "test_util.h"

namespace {

using common::AsBytes;
using testutil::Unhex;

TEST(CipherTest, GcmKnownAnswers) {
  // The GCM specification's AES-256 test cases 13 to 15.
  struct Case {
    std::string key, iv, plain, want;  // want: ciphertext || tag
  };
  // With an empty plaintext the output is the 16-byte tag alone, as in the first row.
  const Case cases[] = {
      {std::string(64, '0'), std::string(24, '0'), "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'),
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a"
       "6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10568"
       "28838c5f61e6393ba7a0abcc9f662898015ad"
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    const auto key = Unhex(c.key), iv = Unhex(c.iv), plain = Unhex(c.plain);
    // The first argument is a prefix that the result is appended to; left empty, the result is
    // exactly ciphertext and tag.
    auto sealed = cipher::EncryptGCM({}, key, iv, plain, {});
    ASSERT_TRUE(sealed);
    EXPECT_EQ(hexutil::EncodeNoPrefix(sealed.value()), c.want);
    auto opened = cipher::DecryptGCM(key, iv, sealed.value(), {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value(), plain);
  }
}

TEST(CipherTest, GcmRefusals) {
  const std::vector<uint8_t> key(32, 7), iv(12, 9), plain(51, 1);
  auto sealed = cipher::EncryptGCM({0xee}, key, iv, plain, {});
  ASSERT_TRUE(sealed);
  // One prefix byte, 51 bytes of ciphertext, since GCM adds no padding, and the 16-byte tag.
  ASSERT_EQ(sealed.value().size(), 1 + 51 + 16);
  EXPECT_EQ(sealed.value()[0], 0xee);  // appended to dst
  // Drops the prefix byte: DecryptGCM expects ciphertext and tag only, and a leftover byte would
  // make each refusal below pass for the wrong reason.
  const std::vector<uint8_t> ct(sealed.value().begin() + 1, sealed.value().end());

  // Indexes 0 and 50 are the first and last ciphertext bytes, 51 and 66 the first and last of the
  // tag. One flipped bit anywhere among them must fail.
  for (std::size_t i : {0u, 50u, 51u, 66u}) {  // plaintext bytes and tag bytes
    auto bad = ct;
    bad[i] ^= 1;
    EXPECT_FALSE(cipher::DecryptGCM(key, iv, bad, {})) << i;
  }
  auto wrong_key = key;
  wrong_key[0] ^= 1;
  EXPECT_FALSE(cipher::DecryptGCM(wrong_key, iv, ct, {}));
  // Fifteen bytes cannot even hold a tag, so this must be refused without reading past the start.
  EXPECT_FALSE(cipher::DecryptGCM(key, iv, std::span(ct).first(15), {}));
  auto short_iv = cipher::DecryptGCM(key, std::span(iv).first(11), ct, {});
  ASSERT_FALSE(short_iv);
  EXPECT_EQ(short_iv.error(), "invalid GCM nonce size: 11");
  // AES has no 20-byte key.
  EXPECT_FALSE(cipher::DecryptGCM(std::span(key).first(20), iv, ct, {}));
  // AES-128 and AES-192 keys are accepted.
  for (std::size_t n : {16u, 24u}) {
    auto s = cipher::EncryptGCM({}, std::span(key).first(n), iv, plain, {});
    ASSERT_TRUE(s);
    EXPECT_TRUE(cipher::DecryptGCM(std::span(key).first(n), iv, s.value(), {}));
  }
}

TEST(Argon2Test, KnownAnswerAndRefusals) {
  // Argon2id v0x13, t 2, m 65536 KiB, p 1, "password" / "somesalt".
  std::vector<uint8_t> out(32);
  ASSERT_TRUE(argon2::IDKey(AsBytes("password"), AsBytes("somesalt"), 2, 65536, 1, out));
  EXPECT_EQ(hexutil::EncodeNoPrefix(out),
            "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");

  // The library's own minimums (salt 8 bytes, memory 8p KiB, output 4 bytes) fail cleanly and
  // leave the output zeroed.
  std::vector<uint8_t> small(32, 0xff);
  EXPECT_FALSE(argon2::IDKey(AsBytes("pw"), AsBytes("short"), 1, 64, 1, small));
  EXPECT_EQ(small, std::vector<uint8_t>(32, 0));
  // With p = 1 the minimum is 8 KiB, so 7 is just below it.
  EXPECT_FALSE(argon2::IDKey(AsBytes("pw"), AsBytes("somesalt"), 1, 7, 1, small));
  std::vector<uint8_t> tiny(3);
  EXPECT_FALSE(argon2::IDKey(AsBytes("pw"), AsBytes("somesalt"), 1, 64, 1, tiny));
}

}  // namespace
