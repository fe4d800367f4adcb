/*
 * Checks the hex codecs and the Keccak-256 hash. DecodeBig reads a number and is strict about its
 * form, while Decode reads a byte string, where leading zeros and an empty body are meaningful.
 * The tables fix the exact error texts as well as the values, and so also which error wins when an
 * input has two faults.
 */
#include "common/hexutil.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/keccak.h"

namespace {

using hexutil::BigInt;

TEST(HexutilTest, DecodeBigTable) {
  struct Case {
    std::string in;
    std::string want;  // EncodeBig of the value, or the error text
    bool ok;
  };
  // 64 digits are 256 bits, the largest number DecodeBig accepts.
  const std::string f64(64, 'f');
  // Size is checked before the digits: 65 z characters report the overflow, not bad hex. Zero must
  // be written as 0x0, since an empty body and a second zero are both refused.
  const Case cases[] = {
      {"0x0", "0x0", true},
      {"0X1F", "0x1f", true},
      {"0xDEADbeef", "0xdeadbeef", true},
      {"0x" + f64, "0x" + f64, true},
      {"0x123456789abcdef0123456789", "0x123456789abcdef0123456789", true},
      {"", "empty hex string", false},
      {"1f", "hex string without 0x prefix", false},
      {"0", "hex string without 0x prefix", false},
      {"x1", "hex string without 0x prefix", false},
      {"0x", "hex string \"0x\"", false},
      {"0x00", "hex number with leading zero digits", false},
      {"0x01", "hex number with leading zero digits", false},
      {"0x1" + f64, "hex number > 256 bits", false},
      {"0x" + std::string(65, 'z'), "hex number > 256 bits", false},
      {"0x1g", "invalid hex string", false},
      {"0x 1", "invalid hex string", false},
  };
  for (const auto& c : cases) {
    auto r = hexutil::DecodeBig(c.in);
    // Must stop the test on a mismatch, because the next line reads value or error according to
    // the expected outcome.
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? hexutil::EncodeBig(r.value()) : r.error(), c.want) << c.in;
  }
  // Compares numbers directly, since a mistake shared by DecodeBig and EncodeBig would cancel out
  // in the table.
  EXPECT_EQ(hexutil::DecodeBig("0x" + f64).value(), (BigInt(1) << 256) - 1);
  EXPECT_EQ(hexutil::DecodeBig("0X1F").value(), 31);
}

TEST(HexutilTest, EncodeBig) {
  EXPECT_EQ(hexutil::EncodeBig(0), "0x0");
  EXPECT_EQ(hexutil::EncodeBig(BigInt("1000000000000000000")), "0xde0b6b3a7640000");
  // The sign goes in front of the prefix.
  EXPECT_EQ(hexutil::EncodeBig(-255), "-0xff");
}

TEST(HexutilTest, DecodeTable) {
  struct Case {
    std::string in;
    std::string want;  // Encode of the bytes, or the error text
    bool ok;
  };
  // A bare 0x is an empty byte string here, and 0x00ff keeps its zero byte. For 0xg the bad digit
  // is reported although the length is odd too.
  const Case cases[] = {
      {"0x", "0x", true},
      {"0X", "0x", true},
      {"0xABcd", "0xabcd", true},
      {"0X00ff", "0x00ff", true},
      {"", "empty hex string", false},
      {"abcd", "hex string without 0x prefix", false},
      {"0x123", "hex string of odd length", false},
      {"0x12g", "invalid hex string", false},
      {"0xg", "invalid hex string", false},
      {"0xg1", "invalid hex string", false},
  };
  for (const auto& c : cases) {
    auto r = hexutil::Decode(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? hexutil::Encode(r.value()) : r.error(), c.want) << c.in;
  }
}

TEST(KeccakTest, KnownDigestsAndLegacyPadding) {
  // Keccak-256 of the empty input; SHA3-256 of it is a7ffc6f8bf1ed766...
  EXPECT_EQ(hexutil::EncodeNoPrefix(crypto::Keccak256(std::span<const std::uint8_t>{})),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  // SHA3-256 differs from Keccak-256 only in its padding, so a hash built with the newer padding
  // would give this digest.
  EXPECT_NE(hexutil::EncodeNoPrefix(crypto::Keccak256(std::span<const std::uint8_t>{})),
            "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  const std::string abc = "abc";
  // The span only borrows the characters, so the string has to outlive it.
  std::span<const std::uint8_t> s(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
  EXPECT_EQ(hexutil::EncodeNoPrefix(crypto::Keccak256(s)),
            "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
  // Pieces hash as their concatenation, across the 136-byte block boundary too.
  std::vector<std::uint8_t> big(300);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  std::span<const std::uint8_t> all(big);
  // The cut at 135 leaves the first block one byte short, so the second piece must complete it
  // before going on. The 300 bytes make two full blocks, 272 bytes, with 28 left over.
  EXPECT_EQ(crypto::Keccak256(all), crypto::Keccak256({all.first(135), all.subspan(135)}));
}

}  // namespace
