/*
 * Runs the tokenData and tokenResult calls by name and compares the returned envelope with literal
 * call data, decoded values or error codes. A table row becomes a list of page values, goes
 * through Call, and comes back with ok and either value or error, which the loops pick by the
 * row's own flag. StringResult encodes the input for the symbol and name tests. The tests share
 * only constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/call.h"
#include "api/token_core.h"
#include "test_util.h"

namespace {

using api::PageValue;

using testutil::Call;
using testutil::Word;

// Wraps text only, so an amount such as "1" arrives as a string; rows that need undefined, null or
// a number build their vector by hand.
std::vector<PageValue> Texts(std::initializer_list<std::string> texts) {
  std::vector<PageValue> out;
  for (const auto& t : texts) out.push_back(PageValue::String(t));
  return out;
}

const std::string& kOwnerDigits = testutil::kCountingDigits;
const std::string& kOwner = testutil::kCountingAddress;
// 2^256 - 1, the largest amount accepted; kTwoTo256 is the first one refused. A word here is 64
// bytes, so the maximum fills just its low half: 64 zeros, then 64 digits f.
const std::string kMax256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639935";
const std::string kTwoTo256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639936";

TEST(TokenDataTest, BuildsCallDataOrRefuses) {
  // The 128 address digits fill a whole word, so no padding follows the selector; an amount word
  // then brings the data to 2 + 8 + 128 + 128 = 266 characters.
  const std::string transfer_head = "0xa9059cbb" + kOwnerDigits;
  struct Case {
    std::vector<PageValue> args;
    std::string want;  // the call data, or the error code
    bool ok;
  };
  // A wrong name or argument count gives E_TX_PARAMS, while a value of the wrong type takes the
  // code of its position: null as the address is E_TO, the number 5 as the amount is E_AMOUNT.
  // kOwner.substr(0, 128) keeps the Q and 127 digits, one short.
  const Case cases[] = {
      {Texts({"decimals"}), "0x313ce567", true},
      {Texts({"name"}), "0x06fdde03", true},
      {Texts({"symbol"}), "0x95d89b41", true},
      {Texts({"balanceOf", kOwner}), "0x70a08231" + kOwnerDigits, true},
      // Upper-case digits and surrounding white space are accepted; the data is lower case.
      {Texts({"balanceOf", " \t" + kOwner + "\n"}), "0x70a08231" + kOwnerDigits, true},
      {Texts({"transfer", "  " + kOwner + "  ", "1"}), transfer_head + Word("1"), true},
      {Texts({"transfer", kOwner, "+7"}), transfer_head + Word("7"), true},
      {Texts({"transfer", kOwner, "007"}), transfer_head + Word("7"), true},
      {Texts({"transfer", kOwner, kMax256}), transfer_head + Word(std::string(64, 'f')), true},
      {{}, "E_TX_PARAMS", false},
      {Texts({"Decimals"}), "E_TX_PARAMS", false},
      {Texts({"allowance"}), "E_TX_PARAMS", false},
      {Texts({"balanceOf"}), "E_TX_PARAMS", false},
      {Texts({"decimals", "x"}), "E_TX_PARAMS", false},
      {Texts({"transfer", kOwner}), "E_TX_PARAMS", false},
      {Texts({"transfer", kOwner, "1", "2"}), "E_TX_PARAMS", false},
      {{PageValue::Undefined()}, "E_TX_PARAMS", false},
      {Texts({"balanceOf", kOwner.substr(0, 128)}), "E_TO", false},
      {Texts({"balanceOf", "0x" + kOwnerDigits}), "E_TO", false},
      {{PageValue::String("balanceOf"), PageValue::Null()}, "E_TO", false},
      // The recipient is checked before the amount.
      {Texts({"transfer", "Qbad", "x"}), "E_TO", false},
      {{PageValue::String("transfer"), PageValue::String(kOwner), PageValue::Number(5)},
       "E_AMOUNT",
       false},
  };
  for (const auto& c : cases) {
    api::Value v = Call("tokenData", c.args);
    ASSERT_EQ(v["ok"], c.ok) << v.dump();
    EXPECT_EQ(v[c.ok ? "value" : "error"], c.want) << v.dump();
  }
  // Amounts are not trimmed as addresses are, so " 7" and "7 " fail. Zero is refused with or
  // without a sign, although leading zeros and a plus are fine on a positive amount.
  for (const char* amount :
       {"0", "-0", "000", "-5", "1.5", "1e3", " 7", "7 ", "", "+", "1_000", "\xEF\xBC\x91"}) {
    EXPECT_EQ(Call("tokenData", Texts({"transfer", kOwner, amount}))["error"], "E_AMOUNT")
        << amount;
  }
  EXPECT_EQ(Call("tokenData", Texts({"transfer", kOwner, kTwoTo256}))["error"], "E_AMOUNT");
  EXPECT_EQ(Call("tokenData", Texts({"transfer", kOwner, "0000" + kTwoTo256}))["error"],
            "E_AMOUNT");
}

TEST(TokenResultTest, DecodesAndBoundsResults) {
  // Offset 0x40 is 64, the byte just after the offset word, where the length 3 stands; the text
  // takes 6 digits and 122 zeros fill its word to 128.
  const std::string abc = "0x" + Word("40") + Word("3") + "414243" + std::string(122, '0');
  struct Case {
    std::string kind, result;
    api::Value want;  // the value, or the error code
    bool ok;
  };
  // Decimals end at 36 (0x24); 37 and 300 (0x12c) are refused. Offset 0x80 points to byte 128 of a
  // 64-byte result. The transfer row starting 0x01 also ends in 1, so the whole word must be 0 or
  // 1, not just its last byte. An empty 0x decodes without error, so allowance gets as far as the
  // kind check.
  const Case cases[] = {
      {"decimals", "0x" + Word("24"), 36, true},
      {"decimals", " 0x" + Word("0") + "\n", 0, true},
      {"decimals", "0x" + Word("25"), "E_TOKEN_DATA", false},
      {"decimals", "0x" + Word("12c"), "E_TOKEN_DATA", false},
      {"balanceOf", "0x" + Word("de0b6b3a7640000"), "1000000000000000000", true},
      {"balanceOf", "0X" + Word("0"), "0", true},
      {"balanceOf", "0x", "E_TOKEN_DATA", false},
      {"balanceOf", "", "E_TOKEN_DATA", false},
      {"balanceOf", "0x" + std::string(64, '0'), "E_TOKEN_DATA", false},  // a 32-byte word
      {"balanceOf", Word("1"), "E_TOKEN_DATA", false},
      {"balanceOf", "0x" + Word("1") + "0", "E_TOKEN_DATA", false},
      {"symbol", abc, "ABC", true},
      {"symbol", "0x" + Word("80"), "E_TOKEN_DATA", false},
      {"transfer", "0x" + Word("1"), true, true},
      {"transfer", "0x" + Word("0"), false, true},
      {"transfer", "0x" + Word("2"), "E_TOKEN_DATA", false},
      {"transfer", "0x01" + Word("1").substr(2), "E_TOKEN_DATA", false},
      // The data is read before the kind is looked at.
      {"allowance", "0xzz", "E_TOKEN_DATA", false},
      {"allowance", "0x", "E_TX_PARAMS", false},
      {"Decimals", "0x" + Word("1"), "E_TX_PARAMS", false},
  };
  for (const auto& c : cases) {
    api::Value v = Call("tokenResult", Texts({c.kind, c.result}));
    ASSERT_EQ(v["ok"], c.ok) << c.kind << " " << c.result << " " << v.dump();
    EXPECT_EQ(v[c.ok ? "value" : "error"], c.want) << c.kind << " " << c.result;
  }
  EXPECT_EQ(Call("tokenResult", Texts({"decimals"}))["error"], "E_TX_PARAMS");
  EXPECT_EQ(Call("tokenResult", Texts({"decimals", "0x", "x"}))["error"], "E_TX_PARAMS");
  EXPECT_EQ(Call("tokenResult", {PageValue::String("decimals"), PageValue::Number(1)})["error"],
            "E_TOKEN_DATA");

  // 4,096 bytes are decoded (a balance word followed by ignored words); one more byte is not.
  const std::string full = "0x" + Word("5") + std::string(2 * (4096 - 64), '0');
  ASSERT_EQ(full.size(), 8194u);
  EXPECT_EQ(Call("tokenResult", Texts({"balanceOf", full}))["value"], "5");
  EXPECT_EQ(Call("tokenResult", Texts({"balanceOf", full + "00"}))["error"], "E_TOKEN_DATA");
}

// A symbol or name result holding the given bytes.
std::string StringResult(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // unsigned char keeps bytes from 0x80 up from turning negative and indexing before the digits.
  for (unsigned char ch : bytes) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  char len[32];
  std::snprintf(len, sizeof len, "%zx", bytes.size());
  // The outer modulo keeps a full word or an empty string from gaining an extra word: 6 digits get
  // 122 zeros, 128 or 0 get none. The length word counts the bytes before this padding.
  hex.append((128 - hex.size() % 128) % 128, '0');
  return "0x" + Word("40") + Word(len) + hex;
}

// Accepted lengths run from 1 to 11 characters. The coin's name is refused in each letter case
// tried, but only as the whole symbol, so DVRL2 passes. The explicit length 3 keeps the zero byte
// in the last row.
TEST(TokenResultTest, SymbolsFollowThePatternAndNeverNameTheCoin) {
  const struct {
    std::string symbol;
    bool ok;
  } cases[] = {
      {"DVRL2", true},
      {"a.b_c-1", true},
      {"ABCDEFGHIJK", true},
      {"x", true},
      {"DVRL", false},
      {"dvrl", false},
      {"DvRl", false},
      {"", false},
      {"AB C", false},
      {"ABCDEFGHIJKL", false},
      {"AB\xC3\x89", false},
      {"A\nB", false},
      {std::string("AB\0", 3), false},
  };
  for (const auto& c : cases) {
    api::Value v = Call("tokenResult", Texts({"symbol", StringResult(c.symbol)}));
    if (c.ok) {
      EXPECT_EQ(v["value"], c.symbol) << v.dump();
    } else {
      EXPECT_EQ(v["error"], "E_TOKEN_SYMBOL") << c.symbol;
    }
  }
}

// Names are cleaned and not refused, so one with nothing left still returns an empty value.
// Unwanted characters go first, then the 32-byte cut, then the trim: three controls, 31 c's, a
// space and d leave 32 bytes at the cut, and trimming the space gives 31.
TEST(TokenResultTest, NamesAreCleaned) {
  const std::string a40(40, 'a');
  const struct {
    std::string in, want;
  } cases[] = {
      {a40, a40.substr(0, 32)},
      {"  My\xE2\x80\x8BToken  ", "MyToken"},  // zero-width space (Cf)
      {"\x01\x02\x1b[31m\x7f", "[31m"},        // controls dropped
      {"\x01\x02\x03\t\n", ""},
      {"e\xCC\x81\xEF\xB8\x8F!", "e!"},                    // a mark and a variation selector
      {"\xEE\x80\x80Pu\xF3\xB0\x80\x80", "Pu"},            // private use
      {"\xE2\x80\x8E\xEF\xBB\xBFRTL\xE2\x80\xAE", "RTL"},  // format characters
      {"\xE3\x85\xA4\xEF\xBE\xA0\xE1\x85\x9F\xE1\x85\xA0X", "X"},  // Hangul fillers
      {"A\xFF\xC3(B\xEF\xBF\xBD", "A(B"},                          // invalid bytes and U+FFFD
      {"x\xC2\xA0y\xE3\x80\x80z", "xyz"},                          // other spaces
      {"\xC2\xB2\xE2\x85\xA0", ""},                                // No and Nl are not kept
      {"\xE6\x97\xA5\xE6\x9C\xAC $\xE2\x82\xAC+", "\xE6\x97\xA5\xE6\x9C\xAC $\xE2\x82\xAC+"},
      // At the cut: a 2-byte letter that would pass 32 bytes ends the name, even though the
      // ASCII after it would fit.
      {std::string(31, 'b') + "\xC3\xA9" + "cd", std::string(31, 'b')},
      {std::string(30, 'b') + "\xC3\xA9" + "cd", std::string(30, 'b') + "\xC3\xA9"},
      {std::string(29, 'b') + "\xF0\x9F\x98\x80", std::string(29, 'b')},
      // Dropped characters do not count; trimming comes after the cut.
      {"\x01\x01\x01" + std::string(31, 'c') + " d", std::string(31, 'c')},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token::cleanText(c.in), c.want) << c.in;
    api::Value v = Call("tokenResult", Texts({"name", StringResult(c.in)}));
    EXPECT_EQ(v["value"], c.want) << v.dump();
  }
}

}  // namespace
