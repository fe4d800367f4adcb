/*
 * Tests decodeCall, which turns contract call data into a record of method name, signature and
 * readable arguments. A built-in list of selectors is tried first; for other selectors the caller
 * may supply an interface text, used only within limits on size, depth, method count and names.
 * Data that fits neither still succeeds, as a record with source "none". Only unusable data, such
 * as bad hex or too many bytes, makes the call itself fail.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "accounts/abi/abi.h"
#include "api/call.h"
#include "common/hexutil.h"
#include "test_util.h"

namespace {

namespace abi = accounts::abi;

using api::PageValue;

// Passes the data alone, so the optional interface argument is missing and not merely empty.
api::Value Decode(const std::string& data) {
  return api::Invoke("decodeCall", api::Args({PageValue::String(data)}));
}

api::Value Decode(const std::string& data, PageValue iface) {
  return api::Invoke("decodeCall", api::Args({PageValue::String(data), std::move(iface)}));
}

using testutil::Word;

const std::string& kTo = testutil::kCountingDigits;
const std::string& kToChecksummed = testutil::kCountingAddress;
// One full word of call data: 64 bytes, 128 hex digits. An address fills a whole word here,
// without padding.
const std::string kFF(128, 'f');
const std::string kFFChecksummed =
    "QFFFfFFFFffFfffFfffFfFFfFFFFfffFFffFFfFfFFfFfFFfffFfFFFfFfFffFfFffffFfFFffFFFfFFFfFfffffFFFfff"
    "Ff"
    "fFfFfFFFFFfFFFFFFfFfFffFFFfffFfFF";

// Argument values are compared as text, also for numbers and booleans, so large amounts lose no
// digits.
api::Value Arg(const std::string& name, const std::string& type, const std::string& value) {
  return api::Value{{"name", name}, {"type", type}, {"value", value}};
}

// The selector of setLabel(string), outside the known-call list.
std::string SetLabel() { return hexutil::Encode(abi::ComputeSelector("setLabel(string)")); }

// The answer for data that cannot be described: no name, no arguments, source "none", but the
// selector is kept when the data is long enough to have one.
api::Value Undescribed(const std::string& selector) {
  return api::Value{{"selector", selector},        {"name", ""},         {"signature", ""},
                    {"args", api::Value::array()}, {"truncated", false}, {"source", "none"}};
}

TEST(DecodeCallTest, DescribesEveryKnownCall) {
  struct Case {
    std::string data;
    std::string name, signature;
    std::vector<api::Value> args;
  };
  // Each data text is a 4-byte selector followed by one 64-byte word per argument. Word("3e8")
  // holds hexadecimal 3e8, so the amount reads "1000"; a word full of f digits reads as 2^512 - 1.
  const Case cases[] = {
      {"0xa9059cbb" + kTo + Word("3e8"),
       "transfer",
       "transfer(address,uint256)",
       {Arg("to", "address", kToChecksummed), Arg("amount", "uint256", "1000")}},
      {"0x095ea7b3" + kFF + kFF,
       "approve",
       "approve(address,uint256)",
       {Arg("spender", "address", kFFChecksummed),
        Arg("amount", "uint256", ((hexutil::BigInt(1) << 512) - 1).str())}},
      {"0x23b872dd" + kFF + kTo + Word("0"),
       "transferFrom",
       "transferFrom(address,address,uint256)",
       {Arg("from", "address", kFFChecksummed), Arg("to", "address", kToChecksummed),
        Arg("amount", "uint256", "0")}},
      {"0x39509351" + kTo + Word("1"),
       "increaseAllowance",
       "increaseAllowance(address,uint256)",
       {Arg("spender", "address", kToChecksummed), Arg("addedValue", "uint256", "1")}},
      {"0XA22CB465" + kTo + Word("1"),
       "setApprovalForAll",
       "setApprovalForAll(address,bool)",
       {Arg("operator", "address", kToChecksummed), Arg("approved", "bool", "true")}},
  };
  for (const auto& c : cases) {
    // White space around the data must be ignored.
    api::Value v = Decode("  " + c.data + "\n");
    ASSERT_EQ(v["ok"], true) << v.dump();
    const api::Value& d = v["value"];
    EXPECT_EQ(d["source"], "builtin");
    // Skips the two prefix characters, whether 0x or 0X, and takes the eight selector digits. The
    // 0XA22CB465 row needs the lower-casing below, because the record reports selectors in lower
    // case.
    std::string selector = "0x" + c.data.substr(2, 8);
    for (char& ch : selector) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(d["selector"], selector);
    EXPECT_EQ(d["name"], c.name);
    EXPECT_EQ(d["signature"], c.signature);
    EXPECT_EQ(d["args"], api::Value(c.args));
    EXPECT_EQ(d["truncated"], false);
    // Key order of the record as the page receives it.
    std::vector<std::string> keys;
    for (const auto& [k, _] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"selector", "name", "signature", "args", "truncated",
                                              "source"}));
  }
}

TEST(DecodeCallTest, LeavesNonCanonicalDataUndescribed) {
  const std::string transfer = "0xa9059cbb" + kTo + Word("1");
  // A text that would describe the selector if it were consulted.
  const PageValue site = PageValue::String(
      R"([{"type":"function","name":"transfer","inputs":[{"name":"to","type":"address"},)"
      R"({"name":"amount","type":"uint256"},{"name":"x","type":"uint8"}]}])");
  // Fewer than four bytes give no selector at all. A known selector needs its exact length, 4 + 64
  // + 64 = 132 bytes for transfer, so one byte more or less is refused, as is a bool word holding
  // 2.
  const struct {
    std::string data, selector;
  } cases[] = {
      {"0x", ""},
      {"0xa9059c", ""},
      {transfer + "00", "0xa9059cbb"},
      {transfer.substr(0, transfer.size() - 2), "0xa9059cbb"},
      // The 32-byte layout of other chains.
      {"0xa9059cbb" + std::string(64, '1') + std::string(64, '0'), "0xa9059cbb"},
      {"0xa22cb465" + kTo + Word("2"), "0xa22cb465"},
      {"0xdeadbeef", "0xdeadbeef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.data)["value"], Undescribed(c.selector)) << c.data;
    // Supplying an interface text must not change the answer.
    EXPECT_EQ(Decode(c.data, site)["value"], Undescribed(c.selector)) << c.data;
  }
}

TEST(DecodeCallTest, ConsultsTheCallersTextOnlyWithinItsBounds) {
  const std::string text =
      R"([{"type":"function","name":"setLabel","inputs":[{"name":"label","type":"string"}]}])";
  // ABI form of one string: the offset 0x40, which is the 64 bytes of the single head word, then
  // the length 5, then "hello" as 10 digits plus 118 zeros to fill a word of 128.
  const std::string hello = Word("40") + Word("5") + "68656c6c6f" + std::string(118, '0');
  const std::string sel = SetLabel();
  api::Value ok = Decode(sel + hello, PageValue::String(text));
  ASSERT_EQ(ok["value"]["source"], "site") << ok.dump();
  EXPECT_EQ(ok["value"]["name"], "setLabel");
  EXPECT_EQ(ok["value"]["signature"], "setLabel(string)");
  EXPECT_EQ(ok["value"]["args"], api::Value::array({Arg("label", "string", "\"hello\"")}));

  // An ignored member holding nested lists: six levels in all still parse, seven are refused
  // before parsing.
  auto nested = [&](int lists) {
    // The text is already four levels deep at the insertion point: list, method, inputs, input.
    // Two lists make six levels, three make seven.
    std::string t = text;
    t.insert(t.find("\"type\":\"string\""),
             "\"note\":" + std::string(lists, '[') + std::string(lists, ']') + ",");
    return t;
  };
  // Trailing spaces keep the JSON valid, so only its length of exactly 65536 bytes is being
  // tested.
  std::string padded = text + std::string(65536 - text.size(), ' ');
  const struct {
    const char* why;
    PageValue iface;
    std::string source;
  } cases[] = {
      {"no text", PageValue::Undefined(), "none"},
      {"not a text", PageValue::Number(1), "none"},
      {"empty", PageValue::String(""), "none"},
      {"at the size limit", PageValue::String(padded), "site"},
      {"one byte over", PageValue::String(padded + " "), "none"},
      {"six levels deep", PageValue::String(nested(2)), "site"},
      {"seven levels deep", PageValue::String(nested(3)), "none"},
      {"hyphen in an input name",
       PageValue::String(
           R"([{"type":"function","name":"setLabel","inputs":[{"name":"la-bel","type":"string"}]}])"),
       "none"},
      {"malformed", PageValue::String("[{\"type\":"), "none"},
      {"not an interface", PageValue::String(R"({"setLabel":1})"), "none"},
  };
  for (const auto& c : cases) {
    api::Value v = Decode(sel + hello, c.iface);
    // A useless interface text never fails the call; the page still gets the selector.
    ASSERT_EQ(v["ok"], true) << c.why;
    EXPECT_EQ(v["value"]["source"], c.source) << c.why;
    EXPECT_EQ(v["value"]["selector"], sel) << c.why;
  }
  // Method names must be identifiers, even when the selector matches.
  for (const auto& [name, source] : {std::pair{"set-Label", "none"}, {"set_$Label", "site"}}) {
    const std::string named = R"([{"type":"function","name":")" + std::string(name) +
                              R"(","inputs":[{"name":"label","type":"string"}]}])";
    // The selector is computed from the odd name itself, so it does match the data. The name check
    // alone decides: a hyphen is refused, underscore and dollar sign are accepted.
    const std::string id = hexutil::Encode(abi::ComputeSelector(std::string(name) + "(string)"));
    EXPECT_EQ(Decode(id + hello, PageValue::String(named))["value"]["source"], source) << name;
  }
  // Brackets inside strings do not count towards the depth.
  std::string quoted = text;
  // Counting these brackets would give 4 + 7 = 11 levels, over the limit. The escaped quote checks
  // that the scan does not take it for the end of the string.
  quoted.insert(quoted.find("\"name\":\"label\""), R"("note":"[[[[[[[\"]]",)");
  EXPECT_EQ(Decode(sel + hello, PageValue::String(quoted))["value"]["source"], "site");

  // 500 methods are read; one more and the text is ignored. Events and errors count alike.
  const struct {
    const char* entry;
    int count;
    const char* source;
  } caps[] = {
      {R"({"type":"function","name":"m"},)", 499, "site"},
      {R"({"type":"function","name":"m"},)", 500, "none"},
      {R"({"type":"event"},)", 499, "site"},
      {R"({"type":"event"},)", 500, "none"},
      {R"({"type":"error","name":"E"},)", 500, "none"},
  };
  for (const auto& c : caps) {
    std::string many = "[";
    for (int i = 0; i < c.count; ++i) many += c.entry;
    // Drops the opening bracket of the text so that its one method closes the list. 499 fillers
    // plus setLabel make the allowed 500.
    many += text.substr(1);
    EXPECT_EQ(Decode(sel + hello, PageValue::String(many))["value"]["source"], c.source)
        << c.entry << c.count;
  }
}

TEST(DecodeCallTest, CutsLongValues) {
  const std::string text =
      R"([{"type":"function","name":"setLabel","inputs":[{"name":"label","type":"string"}]}])";
  // Hexadecimal 190 is 400, the byte length of the string that follows.
  std::string body = Word("40") + Word("190");
  std::string letters;
  for (int i = 0; i < 400; ++i) letters += static_cast<char>('a' + i % 26);
  for (char ch : letters) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(ch));
    body += b;
  }
  // Zero-fills to a whole word of 128 digits. Here 256 + 800 = 1056 digits leave 32 over, so 96
  // are added; the outer remainder yields 0 when the body is already aligned.
  body.append((128 - body.size() % 128) % 128, '0');
  api::Value v = Decode(SetLabel() + body, PageValue::String(text));
  ASSERT_EQ(v["value"]["source"], "site") << v.dump();
  EXPECT_EQ(v["value"]["truncated"], true);
  // The limit is 300 bytes, counting the opening quote, so 299 letters remain. The ellipsis comes
  // on top of that and the closing quote is lost.
  EXPECT_EQ(v["value"]["args"][0]["value"], "\"" + letters.substr(0, 299) + "\xE2\x80\xA6");

  // A cut never splits a character: 150 two-byte letters after the quote end at byte 299.
  std::string e_acute;
  for (int i = 0; i < 200; ++i) e_acute += "c3a9";
  std::string body2 = Word("40") + Word("190") + e_acute;
  body2.append((128 - body2.size() % 128) % 128, '0');
  api::Value v2 = Decode(SetLabel() + body2, PageValue::String(text));
  std::string want = "\"";
  // The quote and 149 letters take 1 + 298 = 299 bytes. One more two-byte letter would reach 301,
  // so the cut falls back to 299.
  for (int i = 0; i < 149; ++i) want += "\xC3\xA9";
  EXPECT_EQ(v2["value"]["args"][0]["value"], want + "\xE2\x80\xA6");
}

TEST(DecodeCallTest, RefusesBadInput) {
  // The limit of 49152 bytes includes the 4 selector bytes, at two digits each; one more byte is
  // too big.
  const std::string max = "0xdeadbeef" + std::string(2 * (49152 - 4), '0');
  EXPECT_EQ(Decode(max)["value"]["selector"], "0xdeadbeef");
  EXPECT_EQ(Decode(max + "00")["error"], "E_DATA_BIG");
  for (const char* bad : {"0xzz", "0xa9059cbb0", "a9059cbb", ""}) {
    EXPECT_EQ(Decode(bad)["error"], "E_TX_PARAMS: data") << bad;
  }
  // Null reads as the text "<null>", which is not hex data, so it gets the same error as a bad
  // string.
  EXPECT_EQ(api::Invoke("decodeCall", api::Args({PageValue::Null()}))["error"],
            "E_TX_PARAMS: data");
  api::Value none = api::Invoke("decodeCall", api::Args());
  ASSERT_EQ(none["ok"], false);
  // A missing argument is an index failure, not a coded error: rfind with position 0 gives 0 only
  // when the text begins with "E_".
  EXPECT_NE(none["error"].get<std::string>().rfind("E_", 0), 0u);
}

}  // namespace
