/*
 * Pins the text side of the 64-byte address: printing with mixed-case hex digits, reading back,
 * the format verbs, the page's validAddress call and derivation from a public key. FromBytes
 * builds addresses from a byte pattern, String prints them and NewAddressFromString must give the
 * same bytes back. Reading is looser than printing, since digit case is ignored, but the leading
 * capital Q is required.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/call.h"
#include "common/address.h"
#include "wallet/common/seed.h"

namespace {

// Calls fill with each byte's index and keeps the low 8 bits, so patterns may run past 255: with i
// * 7 + 3, index 36 gives 255 and index 37 gives 262, stored as 6.
common::Address FromBytes(auto fill) {
  common::Address a;
  for (size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<uint8_t>(fill(i));
  return a;
}

TEST(Address, ChecksummedTextVectors) {
  struct Case {
    common::Address addr;
    std::string text;
  } cases[] = {
      {FromBytes([](size_t) { return 0xff; }),
       "QFFFfFFFFffFfffFfffFfFFfFFFFfffFFffFFfFfFFfFfFFfffFfFFFfFfFffFfFffffFfFFffFFFfFFFfFfffffFFF"
       "f"
       "ffFffFfFfFFFFFfFFFFFFfFfFffFFFfffFfFF"},
      {FromBytes([](size_t i) { return i; }),
       "Q000102030405060708090a0B0C0D0e0f101112131415161718191A1B1C1D1e1F202122232425262728292a2B2c"
       "2d2E2f303132333435363738393A3B3C3d3e3f"},
      {FromBytes([](size_t) { return 0; }), "Q" + std::string(128, '0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.addr.String(), c.text);
    auto back = common::NewAddressFromString(c.text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), c.addr);
  }
}

TEST(Address, ReadingIgnoresCaseAndRefusesMalformedTexts) {
  const auto addr = FromBytes([](size_t i) { return i * 7 + 3; });
  std::string upper = addr.String();
  // The Q is already a capital, so only the digits change. The text no longer carries the mixed
  // case that String prints, yet it must still parse.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto a = common::NewAddressFromString(upper);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), addr);

  // The digits are the ones just accepted, so the small q alone causes the refusal.
  auto bad = common::NewAddressFromString("q" + upper.substr(1));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid address");
}

TEST(Address, PrintingForms) {
  const auto addr = FromBytes([](size_t i) { return i; });
  std::string lower;
  for (size_t i = 0; i < 64; ++i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(i));
    lower += buf;
  }
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(addr.Format('v'), addr.String());
  EXPECT_EQ(addr.Format('s'), addr.String());
  EXPECT_EQ(addr.Format('q'), "\"" + addr.String() + "\"");
  // Verb x gives bare lower-case digits without the mixed case; the second argument adds the Q.
  EXPECT_EQ(addr.Format('x'), lower);
  EXPECT_EQ(addr.Format('x', true), "Q" + lower);
  EXPECT_EQ(addr.PlainText(), "Q" + lower);
  EXPECT_EQ(addr.Format('X'), upper);
  EXPECT_EQ(addr.Format('X', true), "Q" + upper);
  EXPECT_EQ(addr.Format('d').substr(0, 9), "[0 1 2 3 ");
  // An unknown verb is answered with a marker text holding the digits, not with a failure.
  EXPECT_EQ(addr.Format('y'), "%!y(address=" + lower + ")");
}

TEST(Address, ValidAddressTable) {
  const std::string good = FromBytes([](size_t i) { return 255 - i; }).String();
  std::string lower = good, upper = good;
  // Starts at 1 to leave the capital Q alone, because a small q would make both variants invalid.
  for (size_t i = 1; i < good.size(); ++i) {
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(good[i])));
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(good[i])));
  }
  // A valid text is Q plus 128 digits, 129 characters. Taking substr(0, 128) leaves 127 digits,
  // and the row with an inner space keeps the full length, so it shows that white space is trimmed
  // at the ends only.
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {good, true},
      {lower, true},
      {upper, true},
      {"  " + good + " ", true},
      {good + "\n", true},
      {"\t" + good + "\r\n", true},
      {"\u3000" + good + "\u00a0", true},  // Unicode white space is trimmed too
      {"q" + good.substr(1), false},
      {"0x" + good.substr(1), false},
      {"0x" + good, false},
      {good.substr(0, 128), false},
      {good + "0", false},
      {good.substr(0, 128) + "g", false},
      {good.substr(0, 60) + " " + good.substr(61), false},
      {"", false},
      {"Q", false},
  };
  for (const auto& c : cases) {
    api::Args args({api::PageValue::String(c.text)});
    api::Value v = api::Invoke("validAddress", args);
    // A bad address is still a successful call: ok stays true and the verdict is in value.
    EXPECT_EQ(v, (api::Value{{"ok", true}, {"value", c.valid}})) << c.text;
  }
  // Non-string page values read as placeholders, which are never addresses.
  for (auto pv : {api::PageValue::Undefined(), api::PageValue::Null(), api::PageValue::Number(5),
                  api::PageValue::Object()}) {
    EXPECT_EQ(api::Invoke("validAddress", api::Args({pv}))["value"], false);
  }
}

TEST(Address, DerivationIsDeterministicAndBindsTheDescriptor) {
  std::vector<uint8_t> pk(2592);
  for (size_t i = 0; i < pk.size(); ++i) pk[i] = static_cast<uint8_t>(i * 31);
  const auto d1 = descriptor::MLDSA87Descriptor();
  const descriptor::Descriptor d2{{1, 0, 1}};
  EXPECT_EQ(common::UnsafeGetAddress(pk, d1), common::UnsafeGetAddress(pk, d1));
  // The same key under another descriptor must give another address, so the descriptor has to
  // enter the derivation.
  EXPECT_NE(common::UnsafeGetAddress(pk, d1), common::UnsafeGetAddress(pk, d2));
}

}  // namespace
