/*
 * Pins down how the contract interface code reads interface texts, packs calls, unpacks return
 * data and shows values. Data here is laid out in 64-byte words behind a 4-byte selector, so sizes
 * and offsets are multiples of 64 where Ethereum's usual layout has 32. Expected data is written
 * as hex digits, built from Word() and padding, two digits to the byte. Error texts are mostly
 * compared whole, so a change of wording in the library fails these tests too.
 */
#include "accounts/abi/abi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/abi/builtin.h"
#include "accounts/abi/display.h"
#include "common/hexutil.h"

namespace {

namespace abi = accounts::abi;

using Bytes = std::vector<uint8_t>;

// One 64-byte word holding a small number.
std::string Word(unsigned n) {
  // 16 hex digits and the terminating zero. With the 112 zeros in front that makes 128 digits, or
  // 64 bytes: Word(192) ends in "c0".
  char tail[17];
  std::snprintf(tail, sizeof tail, "%016x", n);
  return std::string(112, '0') + tail;
}

// A bad literal marks the test as failed but lets it run on with empty bytes, since the fatal
// ASSERT macros cannot be used in a function that returns a value.
Bytes FromHex(const std::string& digits) {
  auto r = hexutil::Decode("0x" + digits);
  EXPECT_TRUE(r.ok()) << digits;
  return r.ok() ? r.value() : Bytes{};
}

// An address of bytes 1, 2, 3 and so on. No two neighbours are equal, so a shifted, reversed or
// cut address shows up in a comparison.
common::Address Counting() {
  common::Address a;
  for (size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<uint8_t>(i + 1);
  return a;
}

TEST(AbiTest, BuiltinSelectorsAreKeccakOfTheirSignatures) {
  for (const abi::ABI* iface : {&abi::TokenABI(), &abi::KnownCallsABI()}) {
    for (const auto& [key, m] : iface->Methods) {
      EXPECT_EQ(m.ID, abi::ComputeSelector(m.Sig)) << m.Sig;
    }
  }
  // The loop above only shows that stored and computed selectors agree. These literal values also
  // catch a fault that both would share, such as a wrong hash.
  const struct {
    const char* method;
    const char* sig;
    const char* id;
  } want[] = {
      {"balanceOf", "balanceOf(address)", "0x70a08231"},
      {"decimals", "decimals()", "0x313ce567"},
      {"symbol", "symbol()", "0x95d89b41"},
      {"name", "name()", "0x06fdde03"},
      {"transfer", "transfer(address,uint256)", "0xa9059cbb"},
  };
  for (const auto& w : want) {
    const abi::Method& m = abi::TokenABI().Methods.at(w.method);
    EXPECT_EQ(m.Sig, w.sig);
    EXPECT_EQ(hexutil::Encode(m.ID), w.id);
  }
  // This order is not alphabetical, so sorting the names would fail here.
  EXPECT_EQ(abi::KnownCallsABI().order,
            (std::vector<std::string>{"transfer", "approve", "transferFrom", "increaseAllowance",
                                      "setApprovalForAll"}));
  EXPECT_EQ(abi::TokenABI().Methods.at("balanceOf").StateMutability, "view");
  EXPECT_EQ(abi::TokenABI().Methods.at("transfer").StateMutability, "");
}

// The built-in texts are parsed when first used; one that does not parse is a build fault and
// stops the core there, naming the text.
TEST(AbiDeathTest, MalformedBuiltinTextAbortsWhereItIsUsed) {
  // The first text fails in the parser, because "uint" without a size is not supported. The second
  // is well formed and fails only for want of a selector.
  const std::string_view bad[] = {
      R"([{"type":"function","name":"f","inputs":[{"type":"uint"}]}])",
      R"([{"type":"function","name":"notBuiltin","inputs":[]}])",  // no precomputed selector
  };
  for (std::string_view text : bad) {
    // The death check runs the statement in a child process, so the loop survives the abort and
    // goes on to the next text.
    EXPECT_DEATH((void)abi::ParseBuiltin(text, "sample"), "built-in sample interface: ") << text;
  }
  // The counterpart of the bad texts: the real token interface passes through the same function
  // and gives its five methods.
  EXPECT_EQ(abi::ParseBuiltin(abi::kTokenInterface, "token").order.size(), 5u);
}

TEST(AbiTest, PacksTokenCallsInSixtyFourByteWords) {
  const abi::ABI& t = abi::TokenABI();
  auto bal = t.Pack("balanceOf", {abi::Value::Addr(Counting())});
  ASSERT_TRUE(bal.ok()) << bal.error();
  // 4 bytes of selector and one 64-byte word. The address fills its word completely, so the bytes
  // after the selector must equal it with no padding.
  ASSERT_EQ(bal.value().size(), 68u);
  const common::Address owner = Counting();
  EXPECT_EQ(Bytes(bal.value().begin() + 4, bal.value().end()),
            Bytes(owner.bytes.begin(), owner.bytes.end()));

  auto tr = t.Pack("transfer", {abi::Value::Addr(Counting()), abi::Value::Integer(1)});
  ASSERT_TRUE(tr.ok()) << tr.error();
  // 4 + 2 * 64 bytes. The number sits at the low end of the last word, with zeros in front.
  ASSERT_EQ(tr.value().size(), 132u);
  EXPECT_EQ(hexutil::EncodeNoPrefix(std::span(tr.value()).last(64)), Word(1));

  // A call without arguments is the bare selector.
  auto dec = t.Pack("decimals", {});
  ASSERT_TRUE(dec.ok());
  EXPECT_EQ(hexutil::Encode(dec.value()), "0x313ce567");

  // Refusals of the packer itself.
  struct Case {
    const char* method;
    std::vector<abi::Value> values;
    const char* error;
  };
  // One row each for too few values, a negative number for an unsigned type, a value of the wrong
  // kind and an unknown method.
  const Case refused[] = {
      {"transfer", {abi::Value::Addr(Counting())}, "argument count mismatch: got 1 for 2"},
      {"transfer",
       {abi::Value::Addr(Counting()), abi::Value::Integer(-1)},
       "abi: negatively-signed value cannot be packed into uint parameter"},
      {"balanceOf", {abi::Value::Bool(true)}, "abi: cannot use bool as type address as argument"},
      {"nope", {}, "method 'nope' not found"},
  };
  for (const auto& c : refused) {
    auto r = t.Pack(c.method, c.values);
    ASSERT_FALSE(r.ok()) << c.method;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(AbiTest, DynamicValuesGoBehindOffsetsCountedInWords) {
  auto iface = abi::JSON(R"([{"type":"function","name":"f","inputs":[{"name":"s","type":"string"},)"
                         R"({"name":"n","type":"uint8"},{"name":"b","type":"bytes"}]}])");
  ASSERT_TRUE(iface.ok()) << iface.error();
  // 65 bytes is one more than a word holds, so the padding has to run into a second word.
  auto data = iface.value().Pack(
      "f", {abi::Value::String("ABC"), abi::Value::Integer(7), abi::Value::Bytes(Bytes(65, 0xee))});
  ASSERT_TRUE(data.ok()) << data.error();
  // Head: offset 192, the number, offset 320; tail: length 3 and "ABC" padded to one word, then
  // length 65 and 65 bytes padded to two words.
  std::string want = Word(192) + Word(7) + Word(320) + Word(3) + "414243" + std::string(122, '0') +
                     Word(65) + std::string(130, 'e') + std::string(126, '0');
  // Offsets count from the end of the selector, hence the 4 bytes skipped. The head is three
  // words, so the string starts at 3 * 64 = 192. Its length word and one padded word take 128
  // bytes, which puts the last argument at 320.
  EXPECT_EQ(hexutil::EncodeNoPrefix(std::span(data.value()).subspan(4)), want);

  // Nested dynamic types come back as they went in.
  auto nested = abi::JSON(
      R"([{"type":"function","name":"g","inputs":[{"name":"x","type":"tuple[2]","components":[)"
      R"({"name":"list","type":"uint256[]"},{"name":"label","type":"string"}]},)"
      R"({"name":"flags","type":"bool[2]"},{"name":"i","type":"int16"}]}])");
  ASSERT_TRUE(nested.ok()) << nested.error();
  const abi::Method& g = nested.value().Methods.at("g");
  // In a signature a tuple is written as its component types in parentheses, and the field names
  // are left out.
  EXPECT_EQ(g.Sig, "g((uint256[],string)[2],bool[2],int16)");
  using V = abi::Value;
  // The second tuple holds an empty list and an empty string, so tails of length zero are covered
  // beside filled ones. The negative number covers sign extension over the whole word.
  std::vector<V> values = {
      V::List({V::List({V::List({V::Integer(1), V::Integer(2)}), V::String("a")}),
               V::List({V::List({}), V::String("")})}),
      V::List({V::Bool(true), V::Bool(false)}),
      V::Integer(-3),
  };
  // Packing through Inputs adds no selector, so the result can go straight into Unpack.
  auto packed = g.Inputs.Pack(values);
  ASSERT_TRUE(packed.ok()) << packed.error();
  auto back = g.Inputs.Unpack(packed.value());
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back.value().size(), 3u);
  EXPECT_EQ(abi::Display(back.value()[0]), R"([[[1 2] "a"] [[] ""]])");
  EXPECT_EQ(abi::Display(back.value()[1]), "[true false]");
  EXPECT_EQ(abi::Display(back.value()[2]), "-3");
  // Packing the unpacked values again compares bytes, which would show a difference that the
  // display text hides.
  auto again = g.Inputs.Pack(back.value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), packed.value());
}

TEST(AbiTest, UnpacksOnlyWellFormedReturnData) {
  const abi::ABI& t = abi::TokenABI();
  // A lone string: offset 64 to the word after the head, length 3, then the text. Its 6 digits and
  // 122 zeros fill one word.
  const std::string abc = Word(64) + Word(3) + "414243" + std::string(122, '0');
  struct Case {
    const char* method;
    std::string data;  // hex digits
    std::string want;  // display of the one value, or the error text
    bool ok;
  };
  // 255 and 256 stand on either side of the uint8 limit. The boolean with "01" in front ends in a
  // valid 1, so it fails only if the high bytes are checked. For the offsets: a length word at 128
  // would end at 192, past the 64 bytes given; a text of 65 bytes needs 64 + 64 + 65 = 193, one
  // more than the 192 there. In the last row the length has its top byte set, and the 128 added to
  // it is the offset plus the length word.
  const Case cases[] = {
      {"symbol", abc, "\"ABC\"", true},
      {"decimals", Word(255), "255", true},
      {"transfer", Word(1), "true", true},
      // A uint256 word is read whole, with no bound at 256 bits.
      {"balanceOf", std::string(128, 'f'), ((hexutil::BigInt(1) << 512) - 1).str(), true},
      {"balanceOf", "", "abi: attempting to unmarshal an empty string while arguments are expected",
       false},
      {"decimals", Word(256), "abi: improperly encoded uint8 value", false},
      {"transfer", Word(2), "abi: improperly encoded boolean value", false},
      {"transfer", "01" + Word(1).substr(2), "abi: improperly encoded boolean value", false},
      {"symbol", Word(128),
       "abi: cannot marshal in to go slice: offset 192 would go over slice boundary (len=64)",
       false},
      {"symbol", Word(64) + Word(65) + std::string(128, '0'),
       "abi: cannot marshal in to go type: length insufficient 192 require 193", false},
      {"symbol", Word(64) + "ff" + std::string(126, '0'),
       "abi: length larger than int64: " + ((hexutil::BigInt(0xff) << 504) + 128).str(), false},
  };
  for (const auto& c : cases) {
    auto r = t.Unpack(c.method, FromHex(c.data));
    ASSERT_EQ(r.ok(), c.ok) << c.method << " " << c.data << " " << (r.ok() ? "" : r.error());
    if (c.ok) {
      // Fatal on purpose: the next line reads the first element.
      ASSERT_EQ(r.value().size(), 1u);
      EXPECT_EQ(abi::Display(r.value()[0]), c.want);
    } else {
      EXPECT_EQ(r.error(), c.want);
    }
  }
  // The 32-byte layout of other chains: one 32-byte word.
  auto short_word = t.Unpack("balanceOf", Bytes(32, 0));
  // 32 bytes are not a whole number of words. Only the start of the message is compared, which is
  // what rfind with position 0 does.
  ASSERT_FALSE(short_word.ok());
  EXPECT_EQ(short_word.error().rfind("abi: improperly formatted output: ", 0), 0u);
  // The data is one whole word, so only the unknown name can be the cause.
  auto unknown = t.Unpack("allowance", Bytes(64, 0));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "abi: could not locate named method or event: allowance");
}

TEST(AbiTest, ReadsInterfaceTexts) {
  auto twice = abi::JSON(
      R"([{"type":"function","name":"transfer","inputs":[{"name":"to","type":"address"}]},)"
      R"({"type":"function","name":"transfer","inputs":[{"name":"to","type":"address"},)"
      R"({"name":"v","type":"uint256"}]}])");
  ASSERT_TRUE(twice.ok()) << twice.error();
  const auto& ms = twice.value().Methods;
  // The second function of the same name is kept under "transfer0". Its signature still uses the
  // written name: the selector is the ordinary one for transfer(address,uint256), so the suffix
  // never reaches the hash.
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms.at("transfer").Sig, "transfer(address)");
  EXPECT_EQ(ms.at("transfer0").Sig, "transfer(address,uint256)");
  EXPECT_EQ(ms.at("transfer0").RawName, "transfer");
  EXPECT_EQ(hexutil::Encode(ms.at("transfer0").ID), "0xa9059cbb");

  // Repeated names take the first free key among name, name0, name1, ..., also when a written
  // name already holds one of those keys.
  auto events = abi::JSON(
      R"([{"type":"event","name":"e"},{"type":"event","name":"e0"},{"type":"event","name":"e"},)"
      R"({"type":"event","name":"e"},{"type":"event","name":"e1"},{"type":"event"},)"
      R"({"type":"event"},{"type":"event"},{"type":"error"},{"type":"error","name":"0"},)"
      R"({"type":"error"},{"type":"function"},{"type":"function"}])");
  // Traced for the events: the second "e" finds e and e0 taken and becomes e1, the third becomes
  // e2, and the written "e1" then finds its own name taken and becomes e10. The three without a
  // name become "", "0" and "1". Errors and functions start again from "", so each kind has its
  // own set of keys.
  ASSERT_TRUE(events.ok()) << events.error();
  std::vector<std::string> keys;
  // The keys come out sorted as text and not in reading order, so "e10" stands before "e2".
  for (const auto& [k, e] : events.value().Events) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "0", "1", "e", "e0", "e1", "e10", "e2"}));
  keys.clear();
  for (const auto& [k, e] : events.value().Errors) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "0", "1"}));
  EXPECT_EQ(events.value().order, (std::vector<std::string>{"", "0"}));
  // The cap counts functions, events and errors alike, and stops the reading.
  EXPECT_TRUE(abi::JSON(R"([{"type":"event"},{"type":"error"},{"type":"function"}])", 3).ok());
  // Three entries meet the cap exactly and pass above; the fourth goes over it.
  EXPECT_EQ(
      abi::JSON(R"([{"type":"event"},{"type":"error"},{"type":"function"},{"type":"event"}])", 3)
          .error(),
      "abi: more than 3 functions, events and errors");
  // Members the reader never looks at are dropped, whatever they hold.
  auto extra = abi::JSON(
      R"([{"note":{"a":1,"b":[2]},"type":"function","x":5,"name":"f","inputs":[{"y":0,"type":"bool"}]}])");
  ASSERT_TRUE(extra.ok()) << extra.error();
  EXPECT_EQ(extra.value().Methods.at("f").Sig, "f(bool)");

  // Wraps one argument type in a minimal function. The type is pasted in as it stands, so it must
  // not hold quotes or backslashes.
  auto fn = [](const std::string& type) {
    return R"([{"type":"function","name":"f","inputs":[{"name":"a","type":")" + type + R"("}]}])";
  };
  // The rows go from bad type names, through bad tuple field names, to entries of a wrong kind or
  // number and JSON of the wrong shape. Where an entry has no type, the message has two spaces in
  // a row, because the empty type is printed between them.
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {fn("uint"), "argument json err: unsupported arg type: uint"},
      {fn("bytes65"), "argument json err: unsupported arg type: bytes65"},
      {fn("uint256["), "argument json err: invalid arg type in abi"},
      {fn("uint256[x]"), "argument json err: invalid formatting of array type"},
      {fn("uint256[2]x"), "argument json err: invalid formatting of array type"},
      {fn("8bit"), "argument json err: invalid type '8bit'"},
      {R"([{"type":"function","name":"f","inputs":[{"name":"t","type":"tuple","components":[{"name":"_","type":"bool"}]}]}])",
       "argument json err: abi: purely anonymous or underscored field is not supported"},
      {R"([{"type":"function","name":"f","inputs":[{"name":"t","type":"tuple","components":[{"name":"a-b","type":"bool"}]}]}])",
       "argument json err: field 0 has invalid name"},
      {R"([{"type":"widget","name":"w"}])", "abi: could not recognize type widget of field w"},
      {R"([{"name":"w"}])", "abi: could not recognize type  of field w"},
      {R"([{"type":"fallback"},{"type":"fallback"}])", "only single fallback is allowed"},
      {R"([{"type":"receive","stateMutability":"payable"},{"type":"receive","stateMutability":"payable"}])",
       "only single receive is allowed"},
      {R"([{"type":"receive"}])", "the statemutability of receive can only be payable"},
      {R"([{"type":"function","name":5}])",
       "json: cannot unmarshal number into field name of type string"},
      {R"({"type":"function"})",
       "json: cannot unmarshal object into field (interface) of type array"},
  };
  for (const auto& c : refused) {
    auto r = abi::JSON(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // Broken JSON is matched by a fragment only, leaving the rest of the message free to change.
  auto syntax = abi::JSON("[{");
  ASSERT_FALSE(syntax.ok());
  EXPECT_NE(syntax.error().find("parse error"), std::string::npos);
}

TEST(AbiTest, DeepTypesAreRefusedAndEmptyElementsCannotExplode) {
  std::string deep = "uint256";
  // Forty nested slices are well formed but too deep. The refusal has the same text as that for a
  // malformed type, so a caller cannot tell the two apart.
  for (int i = 0; i < 40; ++i) deep += "[]";
  auto r = abi::JSON(R"([{"type":"function","name":"f","inputs":[{"name":"a","type":")" + deep +
                     R"("}]}])");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "argument json err: invalid arg type in abi");

  // A slice of empty tuples claiming 2^62 elements, and a static array of a billion empty arrays:
  // both take no bytes per element and must end quickly.
  auto empty = abi::JSON(
      R"([{"type":"function","name":"f","inputs":[{"name":"a","type":"tuple[]","components":[]}]},)"
      R"({"type":"function","name":"g","inputs":[{"name":"a","type":"uint8[0][1000000000]"}]}])");
  ASSERT_TRUE(empty.ok()) << empty.error();
  // Offset 64, then the length: 112 + 16 digits make one word with the value 2^62. That still fits
  // in an int64, so the check for larger lengths does not catch it and another one has to.
  const std::string claim = Word(64) + std::string(112, '0') + "4000000000000000";
  auto f = empty.value().Methods.at("f").Inputs.Unpack(FromHex(claim));
  EXPECT_FALSE(f.ok());
  // One zero word is given because empty data has a refusal of its own, which would hide the case
  // meant here.
  auto g = empty.value().Methods.at("g").Inputs.Unpack(FromHex(Word(0)));
  EXPECT_FALSE(g.ok());
}

TEST(AbiTest, MethodByIdNeedsFourBytesAndAKnownSelector) {
  const abi::ABI& known = abi::KnownCallsABI();
  // One byte short of a selector.
  auto short_data = known.MethodById(Bytes{1, 2, 3});
  ASSERT_FALSE(short_data.ok());
  EXPECT_EQ(short_data.error(), "data too short (3 bytes) for abi method lookup");
  auto none = known.MethodById(Bytes{0xde, 0xad, 0xbe, 0xef});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no method with id: 0xdeadbeef");
  // The fifth byte shows that only the first four are looked up; whether the arguments fit the
  // method is not judged here.
  auto found = known.MethodById(Bytes{0x23, 0xb8, 0x72, 0xdd, 0});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value()->Name, "transferFrom");
}

TEST(AbiTest, QuotesTextForDisplay) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\n", R"("tab\tnl\n")"},
      {std::string("\x01\xff", 2), R"("\u0001\xff")"},
      {"\xE2\x80\x8B", R"("\u200b")"},          // zero-width space: format character
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},       // printable letters stay
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // a tag character
  };
  for (const auto& c : cases) EXPECT_EQ(abi::Quote(c.in), c.want) << c.in;
}

}  // namespace
