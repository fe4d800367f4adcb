/*
 * Drives the import and export of encrypted wallet documents through api::Invoke, then checks the
 * UUID reader on its own. The fixture encrypts one known wallet with cheap parameters and keeps
 * the result as parsed JSON; tests edit a copy of it, dump it to text and import that text. A
 * success answers with the checksummed address, a refusal with an error. The open wallet is state
 * behind the api calls that outlives a test, so the fixture locks before and after each one.
 */
#include "accounts/keystore/keystore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/call.h"
#include "common/bytes.h"
#include "test_wallet.h"

namespace {

using api::Args;
using api::PageValue;
using json = nlohmann::ordered_json;

using common::AsBytes;

const char kPassword[] = "correct horse";

class KeystoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::Invoke("lock", Args());
    wallet_ = testwallet::Make(0x33);
    ASSERT_TRUE(wallet_);
    // A cheap parameter set keeps the document checks fast; the written sets run in the
    // module's tests and once below.
    auto doc = keystore::EncryptKey(keystore::NewRandomUUID().value(), *wallet_, AsBytes(kPassword),
                                    1, 64, 1);
    ASSERT_TRUE(doc) << doc.error();
    // Parsed into ordered_json, which keeps the member order, so a later dump() has the members
    // where the writer put them. The tests on repeated names depend on that.
    doc_ = json::parse(doc.value());
  }
  void TearDown() override { api::Invoke("lock", Args()); }

  // Goes through the same named call and argument wrapping as a page would use, so argument
  // reading is tested along with decryption. The default password is the one the fixture encrypted
  // with.
  api::Value Import(const std::string& text, const std::string& pw = kPassword) {
    return api::Invoke("importKeystore", Args({PageValue::String(text), PageValue::String(pw)}));
  }
  std::string Checksummed() const { return wallet_->GetAddress().String(); }

  std::unique_ptr<wallet::Wallet> wallet_;
  json doc_;
};

// Gives "" for a success, so comparing the result with a code also fails when a call that should
// be refused goes through.
std::string ErrorOf(const api::Value& v) {
  return v["ok"] ? std::string() : v["error"].get<std::string>();
}

TEST_F(KeystoreTest, RoundTripAndAddressForms) {
  const std::string plain = doc_["address"];
  // The document holds the plain address with its first character replaced by "Q", not the
  // checksummed form that the calls answer with.
  ASSERT_EQ(plain, "Q" + wallet_->GetAddress().PlainText().substr(1));
  const std::string digits = plain.substr(1);
  std::string upper = plain;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
  };
  // These edits must not change the outcome. An address that is absent, null or empty leaves
  // nothing to compare with the decrypted wallet, and the import still succeeds. The other address
  // forms differ only in prefix or letter case.
  const Case cases[] = {
      {"as written", [](json&) {}},
      {"upper case", [&](json& d) { d["address"] = upper; }},
      {"0x prefix", [&](json& d) { d["address"] = "0x" + plain; }},
      {"without Q", [&](json& d) { d["address"] = digits; }},
      {"absent", [](json& d) { d.erase("address"); }},
      {"null", [](json& d) { d["address"] = nullptr; }},
      {"empty", [](json& d) { d["address"] = ""; }},
      {"unknown member",
       [](json& d) {
         d["extra"] = {1, 2};
       }},
      {"member case",
       [](json& d) {
         // Renames members at two levels, the outer "crypto" and "version" and the nested
         // "cipherparams", to show that case is ignored in both places.
         json c = d["crypto"];
         d.erase("crypto");
         c["CipherParams"] = c["cipherparams"];
         c.erase("cipherparams");
         d["CRYPTO"] = c;
         d["Version"] = d["version"];
         d.erase("version");
       }},
      {"id in braces", [](json& d) { d["id"] = "{" + d["id"].get<std::string>() + "}"; }},
      {"id as urn", [](json& d) { d["id"] = "urn:uuid:" + d["id"].get<std::string>(); }},
      {"id as 32 digits",
       [](json& d) {
         std::string id = d["id"];
         std::erase(id, '-');
         d["id"] = id;
       }},
  };
  for (const auto& c : cases) {
    json d = doc_;
    c.edit(d);
    const auto r = Import(d.dump());
    ASSERT_TRUE(r["ok"]) << c.name << ": " << r.dump();
    // The answer carries the checksummed address whatever form the document used, or even when it
    // had none.
    EXPECT_EQ(r["value"], json({{"address", Checksummed()}})) << c.name;
  }
}

TEST_F(KeystoreTest, RefusedDocuments) {
  // The returned edit captures k and v by value because it runs later, in the loop below, when the
  // parameters of this call are gone.
  const auto set_kdf = [](const char* k, json v) {
    return [=](json& d) { d["crypto"]["kdfparams"][k] = v; };
  };
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
  };
  // One defect per entry, all answered with the same code. The "hostile" entries ask for huge
  // work, such as 4294967295 for m, and have to be turned down before key derivation starts, or
  // the test would try to do that work. Version 1.0 is dumped with its decimal point and so is not
  // accepted as the integer 1.
  const Case cases[] = {
      {"ciphertext digit",
       [](json& d) {
         std::string c = d["crypto"]["ciphertext"];
         // Swaps one hex digit for another valid one. The text stays hex of the same length, so
         // the refusal has to come from decryption and not from reading the field.
         c[10] = c[10] == '0' ? '1' : '0';
         d["crypto"]["ciphertext"] = c;
       }},
      {"iv shortened",
       [](json& d) {
         // Drops two digits, which is one whole byte: still readable hex, but too short. The next
         // entry covers an odd number of digits.
         d["crypto"]["cipherparams"]["iv"] =
             d["crypto"]["cipherparams"]["iv"].get<std::string>().substr(2);
       }},
      {"iv odd", [](json& d) { d["crypto"]["cipherparams"]["iv"] = "abc"; }},
      {"version 2", [](json& d) { d["version"] = 2; }},
      {"version text", [](json& d) { d["version"] = "1"; }},
      {"version 1.0", [](json& d) { d["version"] = 1.0; }},
      {"version absent", [](json& d) { d.erase("version"); }},
      {"kdf scrypt", [](json& d) { d["crypto"]["kdf"] = "scrypt"; }},
      {"cipher", [](json& d) { d["crypto"]["cipher"] = "aes-128-ctr"; }},
      {"cipher case", [](json& d) { d["crypto"]["cipher"] = "AES-256-GCM"; }},
      {"id not uuid", [](json& d) { d["id"] = "not-a-uuid"; }},
      {"id bad digit", [](json& d) { d["id"] = "g" + d["id"].get<std::string>().substr(1); }},
      {"salt missing", [](json& d) { d["crypto"]["kdfparams"].erase("salt"); }},
      {"salt not hex", set_kdf("salt", "xyz0")},
      {"salt number", set_kdf("salt", 5)},
      {"kdfparams by case",
       [](json& d) {
         // Names inside kdfparams must match exactly, unlike the members around them. With only
         // "T" present, the parameter t counts as absent.
         auto& k = d["crypto"]["kdfparams"];
         k["T"] = k["t"];
         k.erase("t");
       }},
      {"t 0", set_kdf("t", 0)},
      {"t text", set_kdf("t", "1")},
      {"p 0", set_kdf("p", 0)},
      {"dklen text", set_kdf("dklen", "32")},
      {"dklen 16", set_kdf("dklen", 16)},
      {"hostile m", set_kdf("m", 4294967295u)},
      {"hostile dklen", set_kdf("dklen", 1e12)},
      {"hostile t", set_kdf("t", 1000000)},
      {"hostile p", set_kdf("p", 255)},
      {"negative m", set_kdf("m", -64)},
      {"crypto as text", [](json& d) { d["crypto"] = "x"; }},
      {"kdfparams as list", [](json& d) { d["crypto"]["kdfparams"] = json::array(); }},
      {"address as number", [](json& d) { d["address"] = 5; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    json d = doc_;
    c.edit(d);
    EXPECT_EQ(ErrorOf(Import(d.dump())), "E_KEYSTORE") << c.name;
  }
  // A wrong or empty password gets the same code as a damaged document, so the answer does not
  // tell the two apart.
  EXPECT_EQ(ErrorOf(Import(doc_.dump(), "wrong password")), "E_KEYSTORE");
  EXPECT_EQ(ErrorOf(Import(doc_.dump(), "")), "E_KEYSTORE");

  // Valid JSON that is not an object, broken JSON and very deep nesting. The deep texts, closed
  // and unclosed, must end in an ordinary refusal and not exhaust the stack.
  const std::string texts[] = {"",
                               "null",
                               "[]",
                               "5",
                               "\"x\"",
                               "{",
                               "{\"version\":1,}",
                               std::string(200000, '[') + std::string(200000, ']'),
                               std::string(200000, '[')};
  // Only the first 20 characters are printed on failure, since the longest text has 400000.
  for (const auto& t : texts) EXPECT_EQ(ErrorOf(Import(t)), "E_KEYSTORE") << t.substr(0, 20);
  // A text that is not a string (the placeholder) is no document.
  EXPECT_EQ(ErrorOf(api::Invoke("importKeystore",
                                Args({PageValue::Undefined(), PageValue::String(kPassword)}))),
            "E_KEYSTORE");
}

// Member names match ignoring case, and among those that match the last one in the text wins,
// also when the same exact name comes again after a case variant.
TEST_F(KeystoreTest, RepeatedMemberNamesLastOneWins) {
  const std::string text = doc_.dump();
  // Puts text directly behind the first occurrence of the anchor. The inserted members therefore
  // come before the genuine one, which then wins as the last match. The anchor must occur in the
  // document, as the position found is used unchecked.
  const auto after = [&](const std::string& anchor, const std::string& insert) {
    std::string t = text;
    t.insert(t.find(anchor) + anchor.size(), insert);
    return t;
  };
  // The document without its closing brace. Entries built on it append a member after the genuine
  // ones, so theirs is the last, and close the object themselves.
  const std::string end = text.substr(0, text.size() - 1);
  const struct {
    const char* name;
    std::string text;
    const char* want;  // "" for the wallet's address
  } cases[] = {
      {"version repeated after a variant", after("{", R"("version":2,"VERSION":2,)"), ""},
      {"last version is 2", end + R"(,"Version":1,"version":2})", "E_KEYSTORE"},
      {"cipher repeated after a variant",
       after(R"("crypto":{)", R"("cipher":"aes-128-ctr","CIPHER":"aes-128-ctr",)"), ""},
      {"iv repeated after a variant", after(R"("cipherparams":{)", R"("iv":"00","IV":"00",)"), ""},
      {"exact repeat, last is wrong", end + R"(,"id":"x"})", "E_KEYSTORE"},
  };
  for (const auto& c : cases) {
    const auto r = Import(c.text);
    if (*c.want == '\0') {
      // Compares the whole answer, so an additional member in it would fail too.
      EXPECT_EQ(r, json({{"ok", true}, {"value", {{"address", Checksummed()}}}})) << c.name;
    } else {
      EXPECT_EQ(ErrorOf(r), c.want) << c.name;
    }
  }
}

TEST_F(KeystoreTest, AddressMismatchLeavesTheOpenWalletOpen) {
  auto other = testwallet::Make(0x44);
  // Opens a third wallet, different from both the document's and the mismatching one. Whichever of
  // those a failed import wrongly opened, the address check at the end would show it.
  const auto opened = api::setWallet(testwallet::Make(0x55));
  wallet::Wallet* before = api::OpenWallet();

  json d = doc_;
  d["address"] = other->GetAddress().PlainText();
  // The password is right here, so the code differs from E_KEYSTORE: the document decrypts, but to
  // a wallet with another address.
  EXPECT_EQ(ErrorOf(Import(d.dump())), "E_KS_ADDR");
  d["address"] = "q" + doc_["address"].get<std::string>().substr(1);  // only "Q" is removed
  EXPECT_EQ(ErrorOf(Import(d.dump())), "E_KS_ADDR");
  EXPECT_EQ(ErrorOf(Import(doc_.dump(), "wrong")), "E_KEYSTORE");
  // The same pointer shows that the wallet was neither closed nor replaced by the three failed
  // imports.
  EXPECT_EQ(api::OpenWallet(), before);
  EXPECT_EQ(before->GetAddress().String(), opened["address"]);
}

TEST_F(KeystoreTest, ExportWritesTheCompactDocument) {
  // The password has the minimum length of eight, so the locked state is the only reason left to
  // refuse.
  EXPECT_EQ(ErrorOf(api::Invoke("exportKeystore", Args({PageValue::String("12345678")}))),
            "E_LOCKED");
  // The same seed as the fixture's wallet, so Checksummed() is also the address expected when the
  // export is imported again below.
  api::setWallet(testwallet::Make(0x33));
  // A password that is not a string is refused before any derivation, even when its placeholder
  // ("<number: 12345678>", "<undefined>") would be long enough.
  const std::pair<PageValue, std::string> refused[] = {
      {PageValue::String("1234567"), "E_PW_SHORT"},
      {PageValue::String(""), "E_PW_SHORT"},
      {PageValue::Undefined(), "the password is not a text"},
      {PageValue::Null(), "the password is not a text"},
      {PageValue::Object(), "the password is not a text"},
      {PageValue::Boolean(true), "the password is not a text"},
      {PageValue::Number(12345678), "the password is not a text"},
      {PageValue::BigInt("123456789012"), "the password is not a text"},
  };
  for (const auto& [pw, err] : refused) {
    EXPECT_EQ(ErrorOf(api::Invoke("exportKeystore", Args({pw, PageValue::Boolean(true)}))), err)
        << pw.Text();
  }
  // Four two-byte characters are eight bytes: accepted (default set).
  const std::string pw = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const auto r =
      api::Invoke("exportKeystore", Args({PageValue::String(pw), PageValue::Boolean(false)}));
  ASSERT_TRUE(r["ok"]) << r.dump();
  const std::string text = r["value"];
  // The values have fixed widths, so the length stays the same although the id differs from one
  // export to the next.
  EXPECT_EQ(text.size(), 570u);
  const json d = json::parse(text);
  EXPECT_EQ(d.dump(), text);  // compact, member order as written
  std::vector<std::string> keys, ckeys, kkeys;
  for (auto& [k, v] : d.items()) keys.push_back(k);
  for (auto& [k, v] : d["crypto"].items()) ckeys.push_back(k);
  for (auto& [k, v] : d["crypto"]["kdfparams"].items()) kkeys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "crypto", "id", "version"}));
  EXPECT_EQ(ckeys,
            (std::vector<std::string>{"cipher", "ciphertext", "cipherparams", "kdf", "kdfparams"}));
  EXPECT_EQ(kkeys, (std::vector<std::string>{"dklen", "m", "p", "salt", "t"}));
  EXPECT_EQ(d["crypto"]["kdfparams"]["t"], 4);
  EXPECT_EQ(d["crypto"]["kdfparams"]["m"], 65536);
  // 134 hex digits are 67 bytes: the 51-byte extended seed and the 16-byte GCM tag.
  EXPECT_EQ(d["crypto"]["ciphertext"].get<std::string>().size(), 134u);
  const std::string id = d["id"];
  // In the hyphenated form, offset 14 is the first digit of the third group and holds the version,
  // 4 for a random UUID. Offset 19 starts the fourth group, where the variant bits allow only 8,
  // 9, a or b.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);

  // The import has to take the cost parameters from the document, since these are not the ones the
  // fixture used.
  const auto back = Import(text, pw);
  ASSERT_TRUE(back["ok"]) << back.dump();
  EXPECT_EQ(back["value"]["address"], Checksummed());
  std::string lower = Checksummed();
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only the "Q" stays upper case in the stored address; the digits are written in lower case.
  EXPECT_EQ(d["address"], "Q" + lower.substr(1));
}

TEST(UUIDTest, FormsAndRefusals) {
  keystore::UUID id{};
  const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // Each form has to print back in the canonical form, lower case with hyphens, so the wrapping
  // and the letter case of the input are lost.
  for (const std::string& s :
       {canonical, "{" + canonical + "}", "urn:uuid:" + canonical, "URN:UUID:" + canonical,
        std::string("6ba7b8109dad11d180b400c04fd430c8"),
        std::string("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")}) {
    EXPECT_TRUE(keystore::ParseUUID(s, id)) << s;
    EXPECT_EQ(keystore::UUIDString(id), canonical) << s;
  }
  // In turn: empty, one digit short, round brackets with the same length as the accepted braces, a
  // wrong character in a hyphen's place, and a non-hex last digit in the 32-digit form.
  for (const std::string& s : {std::string(""), canonical.substr(1), "(" + canonical + ")",
                               std::string("6ba7b810x9dad-11d1-80b4-00c04fd430c8"),
                               std::string("6ba7b8109dad11d180b400c04fd430cz")}) {
    EXPECT_FALSE(keystore::ParseUUID(s, id)) << s;
  }
  EXPECT_NE(keystore::NewRandomUUID().value(), keystore::NewRandomUUID().value());
}

}  // namespace
