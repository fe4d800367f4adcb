/*
 * Tests the calls that turn a page's request into a signed transaction. Amounts go through
 * toPlanck, request members through bigArg and hexData, and complete requests through signTransfer
 * and signCall. The signing fixture opens a known wallet and supplies valid base requests, which
 * tests vary one or two members at a time. Answers are checked by taking the raw bytes apart and
 * verifying the signature, not by comparing with a fixed result, because each signing gives
 * different bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/call.h"
#include "api/sign_request.h"
#include "common/hexutil.h"
#include "crypto/keccak.h"
#include "crypto/ml_dsa_87.h"
#include "test_wallet.h"
#include "types/signer.h"
#include "wallet/ml_dsa_87/wallet.h"

namespace {

using api::Args;
using api::PageValue;

// An empty result means success, so tables can use "" for requests that must sign.
std::string ErrorOf(const api::Value& v) {
  return v["ok"] ? std::string() : v["error"].get<std::string>();
}

// Takes the argument by value and moves it into the list, so one call has exactly one argument.
api::Value One(const char* call, PageValue arg) {
  return api::Invoke(call, Args({std::move(arg)}));
}

TEST(ToPlanckTest, ValuesAndRefusals) {
  // One unit is 10 to the power of 18 planck, 0xde0b6b3a7640000. Comma and point both serve as the
  // decimal separator, but only one may occur, so "1,000.5" is refused. Zeros past the 18th
  // decimal are ignored, while another digit there gives E_DECIMALS. An amount of zero is refused
  // however it is written.
  const std::pair<std::string, std::string> cases[] = {
      {"1", "0xde0b6b3a7640000"},
      {"0.000000000000000001", "0x1"},
      {"1,5", "0x14d1120d7b160000"},
      {" 2.5\n", "0x22b1c8c1227a0000"},
      {"\xC2\xA0"
       "2.5\xE2\x80\x83",
       "0x22b1c8c1227a0000"},  // U+00A0, U+2003
      {"007.5", "0x68155a43676e0000"},
      {"0.0000000000000000010", "0x1"},
      {"1.000000000000000000000", "0xde0b6b3a7640000"},
      {"0.0000000000000000001", "E_DECIMALS"},
      {"0.00000000000000000000001", "E_DECIMALS"},
      {"0.0000000000000000000001", "E_DECIMALS"},
      {"", "E_AMOUNT"},
      {"0", "E_AMOUNT"},
      {"0.00", "E_AMOUNT"},
      {"000", "E_AMOUNT"},
      {"-1", "E_AMOUNT"},
      {"+1", "E_AMOUNT"},
      {"1e18", "E_AMOUNT"},
      {".5", "E_AMOUNT"},
      {"5.", "E_AMOUNT"},
      {"1.2.3", "E_AMOUNT"},
      {"1,000.5", "E_AMOUNT"},
      {"1 000", "E_AMOUNT"},
      {"\xEF\xBC\x91", "E_AMOUNT"},  // full-width digit one
      {"\xC0\xA0"
       "1",
       "E_AMOUNT"},                   // an overlong space is no space
      {"1\xE2\x80\x8B", "E_AMOUNT"},  // U+200B is no white space
      {"0x10", "E_AMOUNT"},
  };
  for (const auto& [in, want] : cases) {
    const auto r = One("toPlanck", PageValue::String(in));
    // The expected column holds either a value or an error, so a wrong kind of outcome shows up as
    // a plain mismatch.
    EXPECT_EQ(r["ok"] ? r["value"].get<std::string>() : ErrorOf(r), want) << in;
  }
  // No upper bound: a 100-digit whole number is exact.
  const std::string big(100, '9');
  const auto r = One("toPlanck", PageValue::String(big));
  ASSERT_TRUE(r["ok"]);
  EXPECT_EQ(r["value"],
            hexutil::EncodeBig(hexutil::BigInt(big) * hexutil::BigInt("1000000000000000000")));
  // Non-text arguments become placeholders; a missing one is an unexpected failure.
  for (auto v : {PageValue::Number(5), PageValue::Undefined(), PageValue::Null(),
                 PageValue::Boolean(true)}) {
    EXPECT_EQ(ErrorOf(One("toPlanck", v)), "E_AMOUNT");
  }
  const std::string missing = ErrorOf(api::Invoke("toPlanck", Args()));
  EXPECT_FALSE(missing.empty());
  // Messages without the "E_" prefix mark failures that have no code of their own.
  EXPECT_NE(missing.rfind("E_", 0), 0u);
}

// Long amounts are read in halves; every split point must carry its digits exactly. Lengths
// around the 18-digit chunks and their doublings, with fractions, leading and trailing zeros.
TEST(ToPlanckTest, LongAmountsAreExact) {
  std::string digits;
  // A fixed, reproducible digit pattern. The i / 13 term shifts it now and then, so it does not
  // repeat every ten digits and a swapped or displaced chunk changes the value.
  for (int i = 0; i < 1300; ++i) digits.push_back(static_cast<char>('0' + (i * 7 + i / 13) % 10));
  // The pattern starts with 0, which would make the number one digit shorter than its stated
  // length.
  digits[0] = '7';
  // The reference result: padding the fraction to 18 digits turns the amount into a whole number
  // of planck, so "7" with fraction "5" becomes 75 followed by 17 zeros. The fraction may have at
  // most 18 digits, or the padding length would wrap around.
  const auto planck = [](const std::string& whole, const std::string& frac) {
    std::string all = whole + frac + std::string(18 - frac.size(), '0');
    // Strips leading zeros but keeps the last digit, so a text of zeros alone becomes "0" and not
    // an empty string.
    all.erase(0, std::min(all.find_first_not_of('0'), all.size() - 1));
    return hexutil::EncodeBig(hexutil::BigInt(all));
  };
  for (std::size_t n : {17u, 18u, 19u, 35u, 36u, 37u, 72u, 73u, 144u, 145u, 577u, 1152u, 1300u}) {
    const std::string whole = digits.substr(0, n);
    EXPECT_EQ(One("toPlanck", PageValue::String(whole))["value"], planck(whole, "")) << n;
    // Three leading zeros and six zeros past the 18th decimal, neither of which may change the
    // value.
    const std::string with_frac = "000" + whole + ".123456789012345678000000";
    EXPECT_EQ(One("toPlanck", PageValue::String(with_frac))["value"],
              planck(whole, "123456789012345678"))
        << n;
    // Zeros in the low half: the halves must not drop them.
    const std::string zeros = whole.substr(0, n / 2) + std::string(n - n / 2, '0');
    EXPECT_EQ(One("toPlanck", PageValue::String(zeros))["value"], planck(zeros, "")) << n;
  }
  // The fraction past 18 digits is only scanned: long runs of zeros pass, a late digit refuses.
  const std::string tail(1000000, '0');
  EXPECT_EQ(One("toPlanck", PageValue::String("1." + tail))["value"], "0xde0b6b3a7640000");
  EXPECT_EQ(ErrorOf(One("toPlanck", PageValue::String("0." + tail + "1"))), "E_DECIMALS");
  EXPECT_EQ(ErrorOf(One("toPlanck", PageValue::String("0." + tail))), "E_AMOUNT");
}

PageValue Obj(std::vector<std::pair<std::string, PageValue>> m) {
  return PageValue::Object(std::move(m));
}

TEST(RequestReadersTest, BigArgAndHexData) {
  const auto req = Obj({{"nonce", PageValue::String("0x01")},
                        {"gas", PageValue::Number(5)},
                        {"ok", PageValue::String("0x1f")}});
  // Quantities are hex text without leading zeros. A number and an absent member give the same
  // complaint about the 0x prefix, because neither reads as text that starts with it.
  EXPECT_EQ(api::bigArg(req, "ok").value(), 31);
  EXPECT_EQ(api::bigArg(req, "nonce").error(),
            "E_TX_PARAMS: nonce: hex number with leading zero digits");
  EXPECT_EQ(api::bigArg(req, "gas").error(), "E_TX_PARAMS: gas: hex string without 0x prefix");
  EXPECT_EQ(api::bigArg(req, "value").error(), "E_TX_PARAMS: value: hex string without 0x prefix");

  struct Case {
    PageValue v;
    std::string want;  // bytes as hex, or the error
  };
  // Undefined, null, "" and a bare prefix mean no data. With the limit of 8 passed below, nine
  // bytes are too many; an odd digit count, a missing prefix and a number are format errors
  // instead.
  const Case cases[] = {
      {PageValue::Undefined(), "0x"},
      {PageValue::Null(), "0x"},
      {PageValue::String(""), "0x"},
      {PageValue::String("0x"), "0x"},
      {PageValue::String("0X"), "0x"},
      {PageValue::String("0xA9059cbb"), "0xa9059cbb"},
      {PageValue::String("0x1"), "E_TX_PARAMS: data"},
      {PageValue::String("a9"), "E_TX_PARAMS: data"},
      {PageValue::Number(1), "E_TX_PARAMS: data"},
      {PageValue::String("0x" + std::string(2 * 9, 'a')), "E_DATA_BIG"},
  };
  for (const auto& c : cases) {
    const auto r = api::hexData(Obj({{"data", c.v}}), "data", 8);
    EXPECT_EQ(r ? hexutil::Encode(r.value()) : r.error(), c.want) << c.v.Text();
  }
  // Eight bytes, exactly the limit, are accepted.
  EXPECT_TRUE(
      api::hexData(Obj({{"data", PageValue::String("0x" + std::string(16, 'a'))}}), "data", 8));
}

class SignCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::Invoke("lock", Args());
    auto r = api::setWallet(testwallet::Make(0x77));
    address_ = r["address"];
    // 128 digits after the "Q" are 64 bytes of 0x22. Without letters among the digits, letter case
    // cannot affect this address.
    to_.assign(128, '2');
    to_ = "Q" + to_;
  }
  void TearDown() override { api::Invoke("lock", Args()); }

  // A request that signs as it stands. Returned as a member list and not as an object, so With and
  // Without can still change it.
  PageValue::Members Transfer() const {
    return {{"to", PageValue::String(to_)},
            {"chainId", PageValue::String("0x137af")},
            {"nonce", PageValue::String("0x0")},
            {"tip", PageValue::String("0x3b9aca00")},
            {"feeCap", PageValue::String("0x77359400")},
            {"gas", PageValue::String("0x5208")},
            {"value", PageValue::String("0xde0b6b3a7640000")}};
  }
  PageValue::Members Call() const {
    auto m = Transfer();
    m.insert(m.begin(), {"from", PageValue::String(address_)});
    m.push_back({"data", PageValue::String("0xa9059cbb")});
    return m;
  }
  // Replaces the member where it stands or appends it if absent. The list is taken and returned by
  // value, so calls can be nested to change two members without touching the base request.
  static PageValue::Members With(PageValue::Members m, const std::string& k, PageValue v) {
    for (auto& [key, val] : m) {
      if (key == k) {
        val = std::move(v);
        return m;
      }
    }
    m.push_back({k, std::move(v)});
    return m;
  }
  static PageValue::Members Without(PageValue::Members m, const std::string& k) {
    std::erase_if(m, [&](const auto& e) { return e.first == k; });
    return m;
  }

  std::string address_, to_;
};

// Decodes the answer and checks hash, signature and the fields that the request named.
void CheckSigned(const api::Value& r, const wallet::Wallet& w) {
  ASSERT_TRUE(r["ok"]) << r.dump();
  const std::string raw_text = r["value"]["raw"], hash_text = r["value"]["hash"];
  auto raw = hexutil::Decode(raw_text);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw_text, hexutil::Encode(raw.value()));  // lower case
  EXPECT_EQ(hash_text, hexutil::Encode(crypto::Keccak256(raw.value())));
  const auto& b = raw.value();
  // 7308 bytes is the size with one-byte fields throughout. The check also keeps the offsets
  // computed below inside the buffer.
  ASSERT_GE(b.size(), 7308u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 0xf9);
  // The two length bytes count the payload only, without the type byte and the three bytes of the
  // list header.
  EXPECT_EQ(std::size_t(b[2]) << 8 | b[3], b.size() - 4);
  // The public key closes the list; the signature precedes it.
  const std::size_t pk_at = b.size() - 2592, sig_at = pk_at - 3 - 4627;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + pk_at, b.end()), w.GetPK());
  std::array<uint8_t, 2592> pk;
  std::copy(b.begin() + pk_at, b.end(), pk.begin());
  // Re-derive the digest from the fields before the descriptor: the list prefix with its
  // signature, public key and descriptor parts replaced.
  const std::size_t desc_at = sig_at - 3 - 1 - 4;  // 83 desc(3), 80 extra, b9 12 13
  // Confirms the offset: 83 is the prefix of the three-byte descriptor. If the layout changed,
  // this would fail before a puzzling signature mismatch.
  ASSERT_EQ(b[desc_at], 0x83);
  std::vector<uint8_t> items(b.begin() + 4, b.begin() + desc_at + 5);  // through the extra params
  rlp::Buffer list;
  // The items are the same as in the signed form, but the list is shorter, so it needs a header of
  // its own.
  const auto s = rlp::StartList(list);
  list.insert(list.end(), items.begin(), items.end());
  rlp::EndList(list, s);
  // Inserted only after the list has ended, since a byte put in front earlier would shift the
  // start that EndList was given.
  list.insert(list.begin(), 2);
  const auto digest = crypto::Keccak256(list);
  const std::span<const uint8_t> sig(b.data() + sig_at, 4627);
  EXPECT_TRUE(ml_dsa_87::Verify(sig, digest, ml_dsa_87::SigningContext(w.GetDescriptor()), pk));
}

TEST_F(SignCallsTest, TransferSignsAndVerifies) {
  const auto r1 = One("signTransfer", PageValue::Object(Transfer()));
  CheckSigned(r1, *api::OpenWallet());
  const auto r2 = One("signTransfer", PageValue::Object(Transfer()));
  CheckSigned(r2, *api::OpenWallet());
  EXPECT_NE(r1["value"]["raw"], r2["value"]["raw"]);
  EXPECT_NE(r1["value"]["hash"], r2["value"]["hash"]);
  // The worked request encodes its fields as written, in table order.
  const std::string raw = r1["value"]["raw"];
  // Skips ten characters: "0x" and the four bytes of type and list header. The 22 bytes after that
  // run from the chain id into the recipient.
  EXPECT_EQ(raw.substr(10, 2 * 22),
            "830137af"
            "80"
            "843b9aca00"
            "8477359400"
            "825208"
            "b840"
            "2222");
}

TEST_F(SignCallsTest, ContractCallWithData) {
  const auto r =
      One("signCall", PageValue::Object(With(Call(), "value", PageValue::String("0x0"))));
  CheckSigned(r, *api::OpenWallet());
  const std::string raw = r["value"]["raw"];
  // In order: value zero, four bytes of data, the empty access list, the descriptor and the empty
  // extra parameters. The zero value shows that a call with data need not transfer anything.
  EXPECT_NE(raw.find("80"
                     "84a9059cbb"
                     "c0"
                     "83010000"
                     "80"),
            std::string::npos);
  // The largest call data signs.
  const std::string big = "0x" + std::string(2 * 49152, 'a');
  const auto rb = One("signCall", PageValue::Object(With(Call(), "data", PageValue::String(big))));
  CheckSigned(rb, *api::OpenWallet());
  EXPECT_EQ(ErrorOf(One("signCall",
                        PageValue::Object(With(Call(), "data", PageValue::String(big + "aa"))))),
            "E_DATA_BIG");
}

TEST_F(SignCallsTest, Refusals) {
  const std::string digits = to_.substr(1);
  std::string lower_from = address_;
  // Starts at 1 to keep the "Q", which has to stay upper case; only the digits are lowered.
  for (std::size_t i = 1; i < lower_from.size(); ++i) {
    lower_from[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_from[i])));
  }
  // A well-formed address of another wallet, so E_FROM has to come from comparing it with the open
  // wallet and not from its format.
  const auto other = testwallet::Make(0x78)->GetAddress().String();
  struct Case {
    const char* call;
    PageValue::Members req;
    std::string want;  // "" means it signs
  };
  // Entries with two faults pin the order of checks: "from" before "to", and data before the
  // quantities. Pairs at a limit show where it lies: the largest 64-bit nonce signs and one more
  // is refused; a tip equal to the fee cap signs and one above it is refused. A call needs data or
  // a value above zero. Members that cannot be read name themselves in the error, while values
  // that break a rule give the bare code.
  const Case cases[] = {
      {"signTransfer", With(Transfer(), "to", PageValue::String(" " + to_ + "\n")), ""},
      {"signTransfer", With(Transfer(), "to", PageValue::String(to_.substr(0, 128))), "E_TO"},
      {"signTransfer", With(Transfer(), "to", PageValue::String("q" + digits)), "E_TO"},
      {"signTransfer", With(Transfer(), "to", PageValue::String("0x" + digits)), "E_TO"},
      {"signTransfer", Without(Transfer(), "to"), "E_TO"},
      {"signTransfer", With(Transfer(), "value", PageValue::String("0x0")), "E_TX_PARAMS"},
      {"signTransfer", With(Transfer(), "nonce", PageValue::String("0xffffffffffffffff")), ""},
      {"signTransfer", With(Transfer(), "nonce", PageValue::String("0x10000000000000000")),
       "E_TX_PARAMS"},
      {"signTransfer", With(Transfer(), "gas", PageValue::String("0x10000000000000000")),
       "E_TX_PARAMS"},
      {"signTransfer", With(Transfer(), "nonce", PageValue::String("0x01")),
       "E_TX_PARAMS: nonce: hex number with leading zero digits"},
      {"signTransfer", With(Transfer(), "nonce", PageValue::Number(5)),
       "E_TX_PARAMS: nonce: hex string without 0x prefix"},
      {"signTransfer", Without(Transfer(), "chainId"),
       "E_TX_PARAMS: chainId: hex string without 0x prefix"},
      {"signTransfer", With(Transfer(), "value", PageValue::String("0x1" + std::string(64, '0'))),
       "E_TX_PARAMS: value: hex number > 256 bits"},
      // The first failing quantity in reading order decides.
      {"signTransfer",
       With(With(Transfer(), "tip", PageValue::String("0x")), "gas", PageValue::String("0xg")),
       "E_TX_PARAMS: tip: hex string \"0x\""},
      {"signTransfer", With(Transfer(), "tip", PageValue::String("0x77359400")), ""},
      {"signTransfer", With(Transfer(), "tip", PageValue::String("0x77359401")), "E_TX_PARAMS"},
      {"signTransfer", With(Transfer(), "chainId", PageValue::String("0x0")), ""},
      {"signCall", With(Call(), "from", PageValue::String(lower_from)), ""},
      {"signCall",
       With(With(Call(), "from", PageValue::String(other)), "to", PageValue::String("x")),
       "E_FROM"},
      {"signCall", With(Call(), "from", PageValue::String("Q123")), "E_FROM"},
      {"signCall", Without(Call(), "from"), "E_FROM"},
      {"signCall", With(Call(), "to", PageValue::String("Q")), "E_TO"},
      {"signCall", With(Call(), "data", PageValue::String("0x1")), "E_TX_PARAMS: data"},
      {"signCall",
       With(With(Call(), "data", PageValue::String("0x1")), "nonce", PageValue::String("0x01")),
       "E_TX_PARAMS: data"},
      {"signCall", With(Without(Call(), "data"), "value", PageValue::String("0x0")), "E_TX_PARAMS"},
      {"signCall",
       With(With(Call(), "data", PageValue::String("0x")), "value", PageValue::String("0x1")), ""},
      {"signCall", With(With(Call(), "data", PageValue::Null()), "value", PageValue::String("0x0")),
       "E_TX_PARAMS"},
  };
  for (const auto& c : cases) {
    const auto r = One(c.call, PageValue::Object(c.req));
    // Compares the complete error text, so an entry with the bare "E_TX_PARAMS" also requires that
    // no detail follows.
    EXPECT_EQ(ErrorOf(r), c.want) << c.call << " " << PageValue::Object(c.req).Member("to").Text();
  }
  // Not an object, or no argument: unexpected failures without a code.
  for (const auto* call : {"signTransfer", "signCall"}) {
    // "{}" is passed as a string: text that looks like an object is not parsed into one.
    for (const auto& r : {One(call, PageValue::String("{}")), api::Invoke(call, Args())}) {
      ASSERT_FALSE(r["ok"]);
      EXPECT_NE(ErrorOf(r).rfind("E_", 0), 0u) << ErrorOf(r);
    }
  }
}

TEST_F(SignCallsTest, LockedBeforeAnyArgument) {
  api::Invoke("lock", Args());
  for (const auto* call : {"signTransfer", "signCall"}) {
    // With no argument at all the answer is still E_LOCKED, so the wallet check comes before
    // arguments are fetched. With an open wallet the same call fails without a code.
    EXPECT_EQ(ErrorOf(api::Invoke(call, Args())), "E_LOCKED");
    EXPECT_EQ(ErrorOf(One(call, PageValue::Object(Call()))), "E_LOCKED");
  }
}

}  // namespace
