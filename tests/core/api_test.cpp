/*
 * Exercises the layer between a page and the wallet. Page arguments arrive as tagged bytes,
 * DecodeArgs turns them into an Args list of PageValue, Invoke finds the operation by name, and
 * Export wraps its result or failure in an envelope of ok plus value or error. The open wallet is
 * shared state behind these calls: setWallet and create replace it, lock clears it, and both paths
 * must wipe the secrets of the wallet that goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/call.h"
#include "api/wire.h"
#include "test_util.h"
#include "wallet/wallet.h"

namespace {

using api::Args;
using api::Kind;
using api::PageValue;
using api::Value;

using testutil::Fail;
using testutil::Ok;

// The open wallet outlives a single test, so tests that may open one use this fixture, whose
// teardown locks and leaves the next test with none open.
class CallInterface : public ::testing::Test {
 protected:
  void TearDown() override { api::Invoke("lock", Args()); }
};

TEST(PageValue, TextPlaceholdersAndTruthiness) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PageValue value;
    // Numbers print as a script would print them: 0.000001 stays decimal while 1e-7 takes an
    // exponent, and the switch for large values comes at 1e21. Negative zero prints as 0.
    std::string text;
    // Truthiness follows script rules and not the printed text: the string "0" is true, while the
    // number 0, NaN, the empty string and a zero bigint are false.
    bool truthy;
  } cases[] = {
      {PageValue::Undefined(), "<undefined>", false},
      {PageValue::Null(), "<null>", false},
      {PageValue::Boolean(true), "<boolean: true>", true},
      {PageValue::Boolean(false), "<boolean: false>", false},
      {PageValue::Number(5), "<number: 5>", true},
      {PageValue::Number(0), "<number: 0>", false},
      {PageValue::Number(-0.0), "<number: 0>", false},
      {PageValue::Number(nan), "<number: NaN>", false},
      {PageValue::Number(-inf), "<number: -Infinity>", true},
      {PageValue::Number(1.5), "<number: 1.5>", true},
      {PageValue::Number(-0.1), "<number: -0.1>", true},
      {PageValue::Number(0.000001), "<number: 0.000001>", true},
      {PageValue::Number(1e-7), "<number: 1e-7>", true},
      {PageValue::Number(123456789012345680000.0), "<number: 123456789012345680000>", true},
      {PageValue::Number(1e21), "<number: 1e+21>", true},
      {PageValue::Number(1.2345e22), "<number: 1.2345e+22>", true},
      {PageValue::Number(5e-324), "<number: 5e-324>", true},
      {PageValue::String(""), "", false},
      {PageValue::String("0"), "0", true},
      {PageValue::String("h\xc3\xa9"), "h\xc3\xa9", true},
      {PageValue::Object(), "<object>", true},
      {PageValue::Function(), "<function>", true},
      {PageValue::Symbol(), "<symbol>", true},
      {PageValue::BigInt("0"), "<bigint: 0>", false},
      {PageValue::BigInt("-12"), "<bigint: -12>", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.Text(), c.text);
    EXPECT_EQ(c.value.Truthy(), c.truthy) << c.text;
  }
}

TEST(PageValue, MembersAreReadByName) {
  PageValue req =
      PageValue::Object({{"to", PageValue::String("Q1")}, {"nonce", PageValue::Number(5)}});
  EXPECT_EQ(req.Member("to").Text(), "Q1");
  EXPECT_EQ(req.Member("nonce").Text(), "<number: 5>");
  EXPECT_EQ(req.Member("gas").kind(), Kind::kUndefined);
  // Only records have members here. A string's length, which a script could read, comes back
  // undefined.
  EXPECT_EQ(PageValue::String("x").Member("length").kind(), Kind::kUndefined);
}

TEST(Args, MissingRequiredArgumentIsAnIndexFailure) {
  Args none;
  EXPECT_THROW((void)none.At(0), std::out_of_range);
  // Flag differs from At: a missing optional argument reads as false and does not throw.
  EXPECT_FALSE(none.Flag(1));
  Args two({PageValue::String("a"), PageValue::Number(1)});
  EXPECT_EQ(two.Text(0), "a");
  EXPECT_TRUE(two.Flag(1));
  try {
    (void)two.At(2);
    FAIL();
  } catch (const std::out_of_range& e) {
    // The wording matters because Export passes it on unchanged as the error text of the envelope.
    EXPECT_STREQ(e.what(), "index out of range [2] with length 2");
  }
}

TEST(Export, EnvelopeOfValuesErrorsAndUnexpectedFailures) {
  struct Case {
    api::Operation op;
    Value envelope;
  } cases[] = {
      {[](const Args&) -> dvrl::Result<Value> { return Value("text"); }, Ok("text")},
      {[](const Args&) -> dvrl::Result<Value> { return Value(false); }, Ok(false)},
      {[](const Args&) -> dvrl::Result<Value> { return Value(); }, Ok(nullptr)},
      {[](const Args&) -> dvrl::Result<Value> {
         // Put in non-alphabetical order on purpose, so a record type that sorts its members would
         // show up in the dump comparison.
         return Value{{"b", 1}, {"a", 2}};
       },
       Ok(Value{{"b", 1}, {"a", 2}})},
      {[](const Args&) -> dvrl::Result<Value> { return dvrl::Err("E_TO"); }, Fail("E_TO")},
      {[](const Args& a) -> dvrl::Result<Value> { return Value(a.Text(3)); },
       Fail("index out of range [3] with length 0")},
      {[](const Args&) -> dvrl::Result<Value> { throw std::runtime_error("E_FAKE"); },
       Fail("unexpected failure: E_FAKE")},
      {[](const Args&) -> dvrl::Result<Value> { throw 42; }, Fail("unexpected failure")},
  };
  for (const auto& c : cases) {
    // Export lets no exception through. An index failure keeps its own text, another standard
    // exception gets the prefix "unexpected failure: ", and a thrown int gives that phrase alone.
    // With the prefix, a thrown "E_FAKE" cannot pass for the returned error code E_FAKE.
    Value v = api::Export(c.op, Args());
    EXPECT_EQ(v, c.envelope);
    // Records keep their member order.
    EXPECT_EQ(v.dump(), c.envelope.dump());
  }
  EXPECT_EQ(api::Invoke("noSuchCall", Args()), Fail("unknown call"));
}

TEST_F(CallInterface, LockAndTheOpenWalletRule) {
  EXPECT_EQ(api::Invoke("lock", Args()), Ok(true));
  // Locking twice must succeed, as lock does not need an open wallet.
  EXPECT_EQ(api::Invoke("lock", Args()), Ok(true));
  EXPECT_EQ(api::Invoke("mnemonic", Args()), Fail("E_LOCKED"));
  EXPECT_FALSE(api::RequireOpenWallet().ok());
  EXPECT_EQ(api::RequireOpenWallet().error(), "E_LOCKED");
  // Every call in the table is reachable by name, and none answers anything but the envelope.
  for (const api::Call& c : api::CallTable()) {
    // Compares addresses, so FindCall must return the table's own entry and CallTable must hand
    // out the same storage each time.
    EXPECT_EQ(api::FindCall(c.name), &c);
    // Runs each call with no arguments and then with useless ones; both must end in an envelope,
    // whether the call succeeds or not.
    for (auto args : {Args(), Args({PageValue::Undefined(), PageValue::Object()})}) {
      Value v = api::Invoke(c.name, args);
      ASSERT_TRUE(v["ok"].is_boolean()) << c.name;
      EXPECT_EQ(v.size(), 2u);
      EXPECT_TRUE(v["ok"] ? v.contains("value") : v["error"].is_string()) << c.name;
      if (!v["ok"]) {
        const std::string e = v["error"];
        EXPECT_FALSE(e.empty());
      }
    }
    // Some calls, such as create, open a wallet. Locking here keeps that wallet from affecting the
    // next call in the table.
    api::Invoke("lock", Args());
  }
}

TEST_F(CallInterface, OpeningAnotherWalletWipesTheFirst) {
  std::shared_ptr<wallet::Wallet> first =
      wallet::Generate(wallettype::WalletType::ML_DSA_87).value();
  // The test's own shared pointer keeps the wallet alive after the call layer lets go of it, so
  // its key memory can still be inspected below.
  auto* inner = dynamic_cast<wallet::MLDSA87Wallet&>(*first).Inner();
  const Value a = api::setWallet(first);
  EXPECT_EQ(a, (Value{{"address", first->GetAddress().String()}}));
  // Opening the same object again keeps it intact.
  api::setWallet(first);
  // Replacing a wallet wipes the old one, so setWallet must notice that old and new are the same
  // object; otherwise it would destroy the keys it is opening.
  EXPECT_EQ(inner->KeyPair()->state(), ml_dsa_87::KeyState::kReady);

  // A successful create opens its new wallet, which is what triggers the wipe of the first.
  const Value b = api::Invoke("create", Args());
  ASSERT_EQ(b["ok"], true);
  EXPECT_NE(b["value"], a);
  auto zero = [](std::span<const uint8_t> s) {
    return std::all_of(s.begin(), s.end(), [](uint8_t x) { return x == 0; });
  };
  // The secret is held in three places, the wallet's seed, the expanded secret key and the key
  // pair's copy of the seed, and each must be zero.
  EXPECT_TRUE(zero(inner->GetSeedBytes().bytes));
  EXPECT_TRUE(zero(inner->KeyPair()->sk()));
  EXPECT_TRUE(zero(inner->KeyPair()->seed()));
  EXPECT_EQ(first->GetAddress().String(), a["address"]);  // the public part survives
  // A wiped wallet must refuse to sign; a signature made with an all-zero key would be worse than
  // an error.
  auto sig = first->Sign(std::vector<uint8_t>(32));
  ASSERT_FALSE(sig.ok());
  EXPECT_EQ(sig.error(), "secret key is zeroized");

  // lock wipes the open wallet too.
  std::shared_ptr<wallet::Wallet> second =
      wallet::Generate(wallettype::WalletType::ML_DSA_87).value();
  api::setWallet(second);
  EXPECT_EQ(api::OpenWallet(), second.get());
  api::Invoke("lock", Args());
  EXPECT_EQ(api::OpenWallet(), nullptr);
  EXPECT_EQ(second->Sign(std::vector<uint8_t>(32)).error(), "secret key is zeroized");
}

// The tagged form the glue writes.
struct Wire {
  // Bytes written so far. The builder methods append here and return the object itself, so a
  // message can be chained in wire order.
  std::vector<uint8_t> b;
  Wire& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Lowest byte first: u32(9) appends 09 00 00 00.
  Wire& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Byte length first, then the raw bytes with no terminator: "abc" becomes 03 00 00 00 61 62 63.
  Wire& str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Copies the bit pattern through memcpy and shifts it out lowest byte first, so the result does
  // not depend on the host's byte order. 5.0 gives six zero bytes, then 14 40.
  Wire& f64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
};

TEST(Wire, DecodesEveryKind) {
  Wire w;
  // The leading 9 counts the values. Each value is a kind byte plus its payload: none for
  // undefined and null, one byte for a boolean, and for a number both the double and its printed
  // text.
  w.u32(9).u8(0).u8(1).u8(2).u8(1).u8(3).f64(5).str("5").u8(4).str("abc");
  // Kind 5 is a record: a member count, then each name followed by a complete tagged value.
  w.u8(5).u32(2).str("to").u8(4).str("Q").str("n").u8(3).f64(1).str("1");
  w.u8(6).u8(7).u8(8).str("7");
  auto args = api::DecodeArgs(w.b);
  ASSERT_TRUE(args.ok());
  const auto& a = args.value();
  ASSERT_EQ(a.size(), 9u);
  const char* texts[] = {"<undefined>", "<null>",     "<boolean: true>", "<number: 5>", "abc",
                         "<object>",    "<function>", "<symbol>",        "<bigint: 7>"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(a.At(i).Text(), texts[i]);
  EXPECT_EQ(a.At(5).Member("to").Text(), "Q");
  EXPECT_EQ(a.At(5).Member("n").Text(), "<number: 1>");
}

TEST(Wire, MalformedInputIsRefusedWithoutACode) {
  // Each row breaks one rule of the layout. The two 0xffffffff rows check that a claimed size is
  // held against the bytes present; the last row nests three records.
  std::vector<std::vector<uint8_t>> cases = {
      {},
      {1, 0, 0},
      Wire().u32(1).b,                        // value missing
      Wire().u32(1).u8(9).b,                  // unknown kind
      Wire().u32(1).u8(4).u32(5).b,           // string shorter than its length
      Wire().u32(1).u8(4).u32(0xffffffff).b,  // length beyond the buffer
      Wire().u32(0xffffffff).b,               // count beyond the buffer
      Wire().u32(1).u8(3).b,                  // number without its bytes
      Wire().u32(0).u8(0).b,                  // trailing bytes
      // members nested too deep
      Wire().u32(1).u8(5).u32(1).str("a").u8(5).u32(1).str("b").u8(5).u32(1).str("c").u8(0).b,
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(api::DecodeArgs(c).ok());
    // The refusal comes before the named call runs, and it still reaches the page as an ordinary
    // error envelope in JSON.
    Value v = Value::parse(api::CallFromWire("validAddress", c));
    EXPECT_EQ(v, Fail("malformed arguments"));
  }
  // An empty argument list is four zero bytes. A buffer with no bytes at all is malformed, as the
  // first row above shows.
  Value ok = Value::parse(api::CallFromWire("lock", Wire().u32(0).b));
  EXPECT_EQ(ok, Ok(true));
  EXPECT_EQ(api::CallNamesJson().substr(0, 10), "[\"create\",");
}

}  // namespace
