/*
 * Checks the path between seed bytes and words, first in its parts and then through the api calls.
 * The word list gives each word a 12-bit index, the converters pack those indexes into bytes, and
 * the text helpers lower-case and split what a user types. The Phrase tests then open wallets by
 * phrase or hex seed and read the phrase back with the "mnemonic" call, which shows which wallet
 * is open. That wallet is shared state, so the fixture locks it after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "api/call.h"
#include "common/text.h"
#include "test_util.h"
#include "test_wallet.h"
#include "wallet/misc/mnemonic.h"
#include "wallet/misc/wordlist.h"

namespace {

using api::Args;
using api::PageValue;
using api::Value;
using testutil::Call;
using testutil::Fail;
using testutil::Hex;
using testutil::Ok;
using testwallet::ExtendedSeed;

class Phrase : public ::testing::Test {
 protected:
  void TearDown() override { Call("lock"); }
};

TEST(WordList, MatchesItsFormat) {
  // 4096 is 2 to the power of 12, so a 12-bit value is an index into the list without gaps.
  EXPECT_EQ(misc::kWordList.size(), 4096u);
  EXPECT_TRUE(std::is_sorted(misc::kWordList.begin(), misc::kWordList.end(),
                             [](const char* a, const char* b) { return std::string(a) < b; }));
  std::map<size_t, int> lengths;
  for (size_t i = 0; i < misc::kWordList.size(); ++i) {
    std::string w = misc::kWordList[i];
    ASSERT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    lengths[w.size()]++;
    // is_sorted accepts equal neighbours. In a sorted list duplicates are adjacent, so this check
    // rules them out and makes WordIndex unambiguous.
    if (i > 0) {
      EXPECT_NE(w, misc::kWordList[i - 1]);
    }
    EXPECT_EQ(misc::WordIndex(w), static_cast<int>(i));
  }
  // The four counts add up to 4096, so no word is shorter than three or longer than six letters.
  EXPECT_EQ(lengths, (std::map<size_t, int>{{3, 211}, {4, 1068}, {5, 1350}, {6, 1467}}));
  EXPECT_EQ(std::string(misc::kWordList[0]), "aback");
  EXPECT_EQ(std::string(misc::kWordList[16]), "absorb");
  EXPECT_EQ(std::string(misc::kWordList[4095]), "zurich");
  EXPECT_EQ(misc::WordIndex("Aback"), -1);
  EXPECT_EQ(misc::WordIndex(""), -1);
}

TEST(Text, UnicodeLowerCasingAndWordSplitting) {
  struct Case {
    std::string text;
    std::string lower;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"ABSORB Aback", "absorb aback", {"absorb", "aback"}},
      {"\t a\r\nb \v\f", "\t a\r\nb \v\f", {"a", "b"}},
      // NEL, no-break space, ideographic space, line and paragraph separators split words.
      {"a\u0085b\u00a0c\u3000d\u2028e\u2029f",
       "a\u0085b\u00a0c\u3000d\u2028e\u2029f",
       {"a", "b", "c", "d", "e", "f"}},
      {"\u00c4BC \u0130 \u03a3", "\u00e4bc i \u03c3", {"\u00e4bc", "i", "\u03c3"}},
      // Invalid bytes read as U+FFFD; a zero-width space is no white space.
      {"A\xff\u200bB", "a\ufffd\u200bb", {"a\ufffd\u200bb"}},
      {"", "", {}},
      {"   ", "   ", {}},
  };
  for (const auto& c : cases) {
    // The fields are string views, so the lower-cased text they point into is kept in a variable
    // that outlives the comparison.
    const std::string lower = common::ToLowerUnicode(c.text);
    EXPECT_EQ(lower, c.lower) << c.text;
    EXPECT_EQ(common::Fields(lower), c.fields) << c.text;
  }
}

TEST(Mnemonic, TwelveBitsPerWordMostSignificantFirst) {
  // 01 00 00 splits into 0x010 and 0x000, which are words 16 and 0, "absorb aback". ff ff ff gives
  // 0xfff twice, word 4095, "zurich". Three bytes make two words, hence the multiple of 3 and the
  // even word count.
  auto p = misc::BinToMnemonic(std::vector<uint8_t>{0x01, 0x00, 0x00, 0xff, 0xff, 0xff});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value(), "absorb aback zurich zurich");
  auto b = misc::MnemonicToBin("absorb aback zurich zurich");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value(), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0xff, 0xff, 0xff}));

  EXPECT_EQ(misc::BinToMnemonic(std::vector<uint8_t>(4)).error(),
            "byte count needs to be a multiple of 3");
  // This level is strict: it splits at single spaces and does not change case, so the empty text
  // counts as one empty word. The tolerance tested further down belongs to the importMnemonic
  // call.
  struct Case {
    const char* phrase;
    const char* error;
  } cases[] = {
      {"absorb", "word count = 1 must be even"},
      {"", "word count = 1 must be even"},
      {"absorb  aback", "word count = 3 must be even"},  // two spaces make an empty word
      {"absorb abacus", "invalid word in mnemonic"},
      {"Absorb aback", "invalid word in mnemonic"},
  };
  for (const auto& c : cases) {
    auto r = misc::MnemonicToBin(c.phrase);
    ASSERT_FALSE(r.ok()) << c.phrase;
    EXPECT_EQ(r.error(), c.error) << c.phrase;
  }
}

TEST_F(Phrase, RoundTripsAndToleratesCaseAndWhiteSpace) {
  Value created = Call("create");
  ASSERT_EQ(created["ok"], true);
  const Value address = created["value"]["address"];
  EXPECT_EQ(created["value"].size(), 1u);

  Value phrase = Call("mnemonic");
  ASSERT_EQ(phrase["ok"], true);
  const std::string words = phrase["value"];
  // 34 words with 33 spaces: 34 times 12 bits are 408 bits, the 51 bytes of an extended seed.
  EXPECT_EQ(std::count(words.begin(), words.end(), ' '), 33);
  // These two words are the leading bytes 01 00 00, the descriptor, so they are the same for a
  // newly created wallet.
  EXPECT_EQ(words.rfind("absorb aback ", 0), 0u);

  // Turns each space into a tab, a newline and a space, and the letters into upper case.
  std::string shouted;
  for (char c : words) {
    shouted += c == ' ' ? std::string("\t\n ") : std::string(1, static_cast<char>(std::toupper(c)));
  }
  for (const std::string& text : {words, "  " + shouted + "\r\n", "\u3000" + words + "\u2029"}) {
    // Locks first, so the phrase read back afterwards can only come from this import.
    Call("lock");
    EXPECT_EQ(Call("importMnemonic", text), Ok(Value{{"address", address}})) << text;
    EXPECT_EQ(Call("mnemonic"), Ok(words));
  }
}

TEST_F(Phrase, RefusedPhrasesAnswerOneCode) {
  // Joins the words at the given indexes and repeats the last one until the wanted count is
  // reached; the default of 0 adds none.
  auto words = [](std::initializer_list<int> idx, int repeat_last_to = 0) {
    std::vector<std::string> w;
    for (int i : idx) w.push_back(misc::kWordList[static_cast<size_t>(i)]);
    while (static_cast<int>(w.size()) < repeat_last_to) w.push_back(w.back());
    std::string s;
    for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
  };
  const std::string valid = misc::BinToMnemonic(ExtendedSeed(0x33)).value();
  // 32 words are 48 bytes and 36 are 54, on both sides of the required 51. Indexes 17 and 0 give
  // the bytes 01 10 00, a wrong descriptor in a phrase of the right length. "xylophone" is longer
  // than any word in the list, and the doubled phrase has an even count but twice the bytes.
  const std::vector<std::string> cases = {
      words({16, 0, 5}, 33),  // odd count
      words({16, 0, 5}, 32),  // 48 bytes
      words({16, 0, 5}, 36),  // 54 bytes
      words({17, 0, 5}, 34),  // descriptor 01 10 00
      words({0, 0, 5}, 34),   // descriptor 00 00 00
      valid.substr(0, valid.rfind(' ')) + " xylophone",
      valid + " " + valid,
      "<undefined>",
      "",
  };
  // Opens a wallet first; otherwise the comparison after the loop would only compare two refusals.
  EXPECT_EQ(Call("importMnemonic", valid)["ok"], true);
  const Value before = Call("mnemonic");
  for (const auto& text : cases) {
    EXPECT_EQ(Call("importMnemonic", text), Fail("E_MNEMONIC")) << text;
  }
  // A failed import leaves the open wallet open.
  EXPECT_EQ(Call("mnemonic"), before);
  EXPECT_EQ(Call("importMnemonic", {PageValue::Undefined()}), Fail("E_MNEMONIC"));
  const Value missing = Call("importMnemonic");
  EXPECT_EQ(missing["ok"], false);
  // An argument that was not passed at all fails while it is being fetched and gives a plain
  // message, while an explicit undefined is read as text and refused with the code.
  EXPECT_EQ(missing["error"], "index out of range [0] with length 0");
}

TEST_F(Phrase, HexSeedReadingIsLenient) {
  const std::string hex = Hex(ExtendedSeed(0xa7));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Value opened = Call("importHexSeed", hex);
  ASSERT_EQ(opened["ok"], true);
  const Value& address = opened["value"]["address"];
  // Two prefixes pass when the first is exactly "0x"; the second may be in either case. Characters
  // that are not hex are tolerated behind a complete seed if they come in a pair. Dropping the
  // first digit loses only the leading 0 of the byte 01, and the text still opens the same wallet.
  const std::vector<std::string> accepted = {
      "0x" + hex,    "0X" + hex,
      "0x0x" + hex,  "0x0X" + hex,
      upper,         " \t" + hex + "\n",
      hex + "zz",    hex + "zz!?",
      hex.substr(1), "\u00a0" + ("0x" + hex) + "\u3000",
  };
  for (const auto& text : accepted) {
    EXPECT_EQ(Call("importHexSeed", text), Ok(Value{{"address", address}})) << text;
  }
  // The 100-digit text is one byte short and the one with "0000" is two bytes too long, since
  // valid digits behind the seed do count. 51 zero bytes have the right length but the wrong
  // descriptor.
  const std::vector<std::string> refused = {
      hex + "z",      hex.substr(0, 100),
      hex + "0000",   Hex(std::vector<uint8_t>(51, 0)),
      "0X0x" + hex,  // only a lower-case "0x" is taken before the lenient reading
      "0x0x0x" + hex, "",
      "<null>",
  };
  // The last accepted text left a wallet open, and its phrase must be unchanged after the
  // refusals.
  const Value before = Call("mnemonic");
  for (const auto& text : refused) {
    EXPECT_EQ(Call("importHexSeed", text), Fail("E_SEED")) << text;
  }
  EXPECT_EQ(Call("mnemonic"), before);
  EXPECT_EQ(Call("importHexSeed", {PageValue::Null()}), Fail("E_SEED"));
}

TEST_F(Phrase, HexAndPhraseOpenTheSameWallet) {
  const auto ext = ExtendedSeed(0x42);
  Value a = Call("importHexSeed", Hex(ext));
  Value b = Call("importMnemonic", misc::BinToMnemonic(ext).value());
  EXPECT_EQ(a, b);
  EXPECT_EQ(Call("mnemonic"), Ok(misc::BinToMnemonic(ext).value()));
}

}  // namespace
