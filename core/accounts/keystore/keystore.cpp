/*
 * Stores a wallet seed as a password-encrypted JSON document and opens such documents again.
 * EncryptKey takes the seed from the wallet and has EncryptDataV1 derive a key with Argon2id and
 * seal the seed with GCM. DecryptKey validates the document step by step, derives the key again
 * from the stored parameters and rebuilds the wallet. Seeds and derived keys are wiped once they
 * have been used. The helpers at the top read JSON members by folded name, and the UUID functions
 * create, print and parse the document's id.
 */
#include "accounts/keystore/keystore.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/hexutil.h"
#include "common/json_reader.h"
#include "common/wipe.h"
#include "crypto/argon2id.h"
#include "crypto/cipher.h"
#include "crypto/random.h"

namespace keystore {
namespace {

using json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Member names of the document match ignoring case, as Unicode simple folding does for the
// letters they contain (the Kelvin sign folds to k, the long s to s).
std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // compare stops at the end of name, so a sequence cut short there does not match and its bytes
    // are copied as they are. The loop's own increment skips the last byte of the sequence.
    if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {  // U+212A
      out.push_back('k');
      i += 2;
    } else if (name.compare(i, 2, "\xC5\xBF") == 0) {  // U+017F
      out.push_back('s');
      i += 1;
    } else {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

// The member of obj whose name folds to name; the last one in the document wins. Null counts as
// absent, as it leaves a record's field untouched.
const json* Member(const json& obj, std::string_view name) {
  const json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // Only the key is folded, so callers must pass name in lower case. There is no early exit,
    // because a later match replaces an earlier one.
    if (FoldName(it.key()) == name) found = &it.value();
  }
  // Null is tested after the last match has been chosen, so a final null hides an earlier value of
  // the same name.
  return found != nullptr && found->is_null() ? nullptr : found;
}

// A string member: absent gives "", another type fails.
bool StringMember(const json& obj, std::string_view name, std::string& out) {
  // Clearing first means that an absent member cannot leave an old value in out.
  out.clear();
  const json* v = Member(obj, name);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}

// An object member: absent gives nullptr with success, another type fails.
bool ObjectMember(const json& obj, std::string_view name, const json*& out) {
  out = Member(obj, name);
  return out == nullptr || out->is_object();
}

// A key-derivation number by its integer part; nullopt when it is not a number or does not fit
// in [0, max].
std::optional<std::uint64_t> KdfNumber(const json& v, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    return n <= max ? std::optional(n) : std::nullopt;
  }
  // Non-negative integers were handled above as unsigned, so this branch mainly sees negative
  // ones. The sign is tested before the cast, which would turn -1 into a huge number.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n >= 0 && static_cast<std::uint64_t>(n) <= max ? std::optional<std::uint64_t>(n)
                                                          : std::nullopt;
  }
  if (v.is_number_float()) {
    // The fraction is dropped before the range check, so 3.9 counts as 3 and -0.5 as 0. Converting
    // an infinite or out-of-range double to an integer would be undefined, hence the tests before
    // the cast.
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d) || d < 0 || d > static_cast<double>(max)) return std::nullopt;
    return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

dvrl::Result<UUID> NewRandomUUID() {
  UUID id;
  if (auto drawn = crypto::RandomBytes(id.data(), id.size()); !drawn) {
    return dvrl::Err("failed to generate random UUID: " + drawn.error());
  }
  // The masks keep the random low bits and fix the rest: a byte ab becomes 4b here, and ff becomes
  // bf in the next line.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);  // version 4
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

std::string UUIDString(const UUID& id) {
  const std::string h = hexutil::EncodeNoPrefix(id);
  // Splits the 32 digits into groups of 8, 4, 4, 4 and 12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// Accepts four shapes, told apart by length: 36 characters with dashes, the same in braces (38),
// the same after urn:uuid: in any letter case (45), or 32 bare digits. On failure out may already
// be partly overwritten.
bool ParseUUID(std::string_view s, UUID& out) {
  std::string_view digits;
  if (s.size() == 36 + 9) {
    std::string prefix = FoldName(s.substr(0, 9));
    if (prefix != "urn:uuid:") return false;
    s.remove_prefix(9);
  } else if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, 36);
  } else if (s.size() == 32) {
    digits = s;
  } else if (s.size() != 36) {
    return false;
  }
  std::string compact;
  if (digits.empty()) {
    // s is exactly 36 characters here, whichever shape it came in, so these positions exist.
    // Dashes elsewhere stay in compact and fail as digits.
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    compact.reserve(32);
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i != 8 && i != 13 && i != 18 && i != 23) compact.push_back(s[i]);
    }
    // digits only views compact, which is why compact is declared outside this block.
    digits = compact;
  }
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hexutil::DigitValue(digits[2 * i]), lo = hexutil::DigitValue(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

dvrl::Result<CryptoJSON> EncryptDataV1(std::span<const std::uint8_t> plaintext,
                                       std::span<const std::uint8_t> password, std::uint32_t t,
                                       std::uint32_t m, std::uint8_t p) {
  // Both are drawn anew on every call. The salt gives the same password a different key each time,
  // and a nonce must not repeat under one GCM key.
  std::array<std::uint8_t, kSaltSize> salt;
  std::array<std::uint8_t, cipher::kGCMNonceSize> nonce;
  if (auto drawn = crypto::RandomBytes(salt.data(), salt.size()); !drawn) {
    return dvrl::Err("failed to generate random salt: " + drawn.error());
  }
  if (auto drawn = crypto::RandomBytes(nonce.data(), nonce.size()); !drawn) {
    return dvrl::Err("failed to generate random nonce: " + drawn.error());
  }

  std::array<std::uint8_t, kDKLen> key{};
  auto derived = argon2::IDKey(password, salt, t, m, p, key);
  if (!derived) return dvrl::Err(derived.error());
  auto sealed = cipher::EncryptGCM({}, key, nonce, plaintext, {});
  // Wiped before the result is examined, so the key is cleared whether or not sealing succeeded.
  common::Wipe(key.data(), key.size());
  if (!sealed) return dvrl::Err(sealed.error());

  json kdfparams = json::object();
  // The parameters are stored beside the ciphertext because DecryptKey needs the same values to
  // derive the same key. It looks these names up exactly, so their spelling is part of the format.
  kdfparams["dklen"] = kDKLen;
  kdfparams["m"] = m;
  kdfparams["p"] = p;
  kdfparams["salt"] = hexutil::EncodeNoPrefix(salt);
  kdfparams["t"] = t;
  json c = json::object();
  c["cipher"] = kCipher;
  c["ciphertext"] = hexutil::EncodeNoPrefix(sealed.value());
  c["cipherparams"] = json::object({{"iv", hexutil::EncodeNoPrefix(nonce)}});
  c["kdf"] = kKDF;
  c["kdfparams"] = std::move(kdfparams);
  return c;
}

dvrl::Result<std::string> EncryptKey(const UUID& id, const wallet::Wallet& w,
                                     std::span<const std::uint8_t> password, std::uint32_t t,
                                     std::uint32_t m, std::uint8_t p) {
  auto seed = w.GetSeed();  // wipes itself when it goes out of scope
  if (!seed) return dvrl::Err(seed.error());
  auto c = EncryptDataV1(seed.value().span(), password, t, m, p);
  // The seed is cleared as soon as it has been encrypted, before the error check and the building
  // of the document.
  seed.value().Clear();
  if (!c) return dvrl::Err(c.error());
  json doc = json::object();
  // An ordered JSON object keeps insertion order, so the document is written as address, crypto,
  // id, version.
  doc["address"] = w.GetAddress().PlainText();
  doc["crypto"] = std::move(c.value());
  doc["id"] = UUIDString(id);
  doc["version"] = kVersion;
  return doc.dump();
}

bool AddressMatches(std::string_view claimed, const common::Address& actual) {
  // The address is optional in a document, so an empty claim contradicts nothing.
  if (claimed.empty()) return true;
  // Both prefixes are optional and removed in this order, so the digits alone, with Q, with 0x or
  // with 0xQ are all accepted.
  if (claimed.starts_with("0x")) claimed.remove_prefix(2);
  if (claimed.starts_with("Q")) claimed.remove_prefix(1);
  const std::string want = actual.String().substr(1);
  if (claimed.size() != want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Comparing digit values ignores letter case, so a claim that does not follow the checksum's
    // capitals still matches.
    const int digit = hexutil::DigitValue(claimed[i]);
    if (digit < 0 || digit != hexutil::DigitValue(want[i])) return false;
  }
  return true;
}

// The steps run in a fixed order, which decides the error reported for a document with several
// faults. The claimed address is not compared here: it is handed out through doc_address, and
// AddressMatches can compare it with the key's own address.
dvrl::Result<Key> DecryptKey(std::string_view document, std::span<const std::uint8_t> password,
                             std::string* doc_address, const KdfLimits& limits) {
  static_assert(kReadLimits.dklen <= kMaxDKLen);
  // Cleared at once and filled only at the very end, so it is empty after every failure.
  if (doc_address != nullptr) doc_address->clear();
  // 1. JSON with an object at the top; null reads as an empty object. No exceptions: a
  // malformed text of any size or depth is refused by the reader.
  // Repeated names keep the place of their last occurrence, which Member relies on.
  auto parsed = common::ReadJson(document);
  if (!parsed) return dvrl::Err("invalid character in keystore document");
  json doc = std::move(parsed.value());
  if (doc.is_null()) doc = json::object();
  if (!doc.is_object()) return dvrl::Err("keystore document is not an object");

  // 2. The record: each member of its own JSON type.
  std::string address, id;
  // The pointers taken from here on refer into doc, which must stay alive and unchanged while they
  // are used.
  const json* crypto_obj = nullptr;
  const json* version = Member(doc, "version");
  if (!StringMember(doc, "address", address) || !StringMember(doc, "id", id) ||
      !ObjectMember(doc, "crypto", crypto_obj)) {
    return dvrl::Err("keystore member of the wrong type");
  }
  // Only integers are accepted, so a version written as 1.0 is of the wrong type.
  if (version != nullptr && !version->is_number_integer()) {
    return dvrl::Err("keystore member of the wrong type");
  }
  // Used for an absent crypto or kdfparams object, so that lookups find nothing and the later
  // checks report what is missing.
  static const json kEmpty = json::object();
  const json& cj = crypto_obj != nullptr ? *crypto_obj : kEmpty;
  std::string cipher_name, ciphertext_hex, kdf, iv_hex;
  const json* cipherparams = nullptr;
  const json* kdfparams = nullptr;
  if (!StringMember(cj, "cipher", cipher_name) || !StringMember(cj, "ciphertext", ciphertext_hex) ||
      !StringMember(cj, "kdf", kdf) || !ObjectMember(cj, "cipherparams", cipherparams) ||
      !ObjectMember(cj, "kdfparams", kdfparams)) {
    return dvrl::Err("keystore member of the wrong type");
  }
  if (cipherparams != nullptr && !StringMember(*cipherparams, "iv", iv_hex)) {
    return dvrl::Err("keystore member of the wrong type");
  }

  // 3. Version.
  if (version == nullptr || version->get<std::int64_t>() != kVersion) {
    return dvrl::Err("version not supported: " + (version ? version->dump() : std::string("0")));
  }
  // 4. Id.
  Key key;
  if (!ParseUUID(id, key.Id)) return dvrl::Err("invalid UUID length: " + std::to_string(id.size()));
  // 5. Cipher.
  if (cipher_name != kCipher) return dvrl::Err("cipher not supported: " + cipher_name);
  // 6-8. Hexadecimal members.
  Bytes ciphertext, iv, salt;
  if (!hexutil::DecodeNoPrefix(ciphertext_hex, ciphertext) ||
      !hexutil::DecodeNoPrefix(iv_hex, iv)) {
    return dvrl::Err("encoding/hex: invalid byte");
  }
  const json& kp = kdfparams != nullptr ? *kdfparams : kEmpty;
  // Names inside kdfparams are matched exactly, unlike the members read through Member. A salt of
  // null is found but is not a string, so it is refused.
  const auto salt_it = kp.find("salt");
  if (salt_it == kp.end() || !salt_it->is_string() ||
      !hexutil::DecodeNoPrefix(salt_it->get_ref<const std::string&>(), salt)) {
    return dvrl::Err("invalid salt");
  }
  // 9. dklen is a number.
  const auto dklen_it = kp.find("dklen");
  if (dklen_it == kp.end() || !dklen_it->is_number()) return dvrl::Err("invalid dklen");
  // 10. Kdf.
  if (kdf != kKDF) return dvrl::Err("unsupported KDF: " + kdf);
  // 11. t, m, p; then the bounds, before anything is allocated for the derivation.
  const auto t_it = kp.find("t"), m_it = kp.find("m"), p_it = kp.find("p");
  if (t_it == kp.end() || m_it == kp.end() || p_it == kp.end() || !t_it->is_number() ||
      !m_it->is_number() || !p_it->is_number()) {
    return dvrl::Err("invalid argon2id parameters");
  }
  // The limits of the caller bound the work that a document can demand. dklen is also held to
  // kMaxDKLen, whatever the caller allows, because that is the size of the buffer below.
  const auto t = KdfNumber(*t_it, limits.t), m = KdfNumber(*m_it, limits.m),
             p = KdfNumber(*p_it, limits.p),
             dklen = KdfNumber(*dklen_it, std::min(limits.dklen, kMaxDKLen));
  // Argon2 needs at least one pass and one lane, so zero is refused for t and p.
  if (!t || !m || !p || !dklen || *t < 1 || *p < 1) {
    return dvrl::Err("argon2id parameters out of range");
  }

  std::array<std::uint8_t, kMaxDKLen> derived{};
  // Only the first dklen bytes are used as the key, while the wipe below covers the whole buffer.
  const std::span<std::uint8_t> dk(derived.data(), static_cast<std::size_t>(*dklen));
  auto d = argon2::IDKey(password, salt, static_cast<std::uint32_t>(*t),
                         static_cast<std::uint32_t>(*m), static_cast<std::uint8_t>(*p), dk);
  if (!d) return dvrl::Err(d.error());
  // 12. Open the seed.
  auto plain = cipher::DecryptGCM(dk, iv, ciphertext, {});
  // Comes before the result is examined, so the derived key is cleared on success and failure
  // alike.
  common::Wipe(derived.data(), derived.size());
  // GCM authentication fails in the same way for a wrong password and for altered data, so one
  // message covers both.
  if (!plain) return dvrl::Err(kErrDecrypt);
  // Covers every later return, including a failed restore. It has to follow the check above, since
  // there is no plaintext to wipe without success.
  common::WipeOnExit wipe_plain(plain.value());
  // 13. The wallet it gives.
  auto w = wallet::RestoreFromSeedBytes(plain.value());
  if (!w) return dvrl::Err(w.error());
  key.Wallet = std::move(w.value());
  // The address comes from the restored wallet, not from the text in the document.
  key.Address = key.Wallet->GetAddress();
  if (doc_address != nullptr) *doc_address = address;
  return key;
}

}  // namespace keystore
