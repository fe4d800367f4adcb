// Checks one raw dynamic-fee transaction for the local test network: reads "0x" hex on standard
// input, decodes the RLP, verifies the ML-DSA-87 signature over the signing digest with the
// wallet's context, and prints the decoded fields as one JSON object.
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/address.h"
#include "crypto/keccak.h"
#include "crypto/ml_dsa_87.h"
#include "wallet/common/seed.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both spans point into the buffer that was decoded and own nothing, so that buffer must outlive
// the Item.
struct Item {
  std::span<const uint8_t> whole;    // the item with its header
  std::span<const uint8_t> payload;  // the string's bytes or the list's contents
  bool list = false;
};

// One RLP item at the front of in; nullopt when it does not fit or is not in its one canonical
// form (a node refuses other encodings of the same value).
std::optional<Item> Next(std::span<const uint8_t> in) {
  if (in.empty()) return std::nullopt;
  const uint8_t b = in[0];
  size_t head = 1, len = 0;
  bool list = false;
  if (b < 0x80) {
    return Item{in.subspan(0, 1), in.subspan(0, 1), false};
  } else if (b <= 0xb7) {
    len = b - 0x80u;
    // A single byte below 0x80 must stand for itself, so 0x81 0x05 is refused. The size test comes
    // first because in[1] may not exist.
    if (len == 1 && (in.size() < 2 || in[1] < 0x80)) return std::nullopt;
  } else if (b <= 0xbf || (b >= 0xf8)) {
    const size_t n = b <= 0xbf ? b - 0xb7u : b - 0xf7u;
    list = b >= 0xf8;
    // Here n is how many bytes hold the length, 1 to 8 by the prefix. More than four are refused,
    // which keeps len within 32 bits, and a leading zero byte is not canonical.
    if (in.size() < 1 + n || n > 4 || in[1] == 0) return std::nullopt;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | in[1 + i];
    // Lengths up to 55 have the short form, so the long form may not carry them.
    if (len <= 55) return std::nullopt;
    head = 1 + n;
  } else {
    list = true;
    len = b - 0xc0u;
  }
  if (in.size() < head + len) return std::nullopt;
  return Item{in.subspan(0, head + len), in.subspan(head, len), list};
}

// Splits a list's contents one level deep; nested lists stay whole. Each Item covers at least its
// header byte, so the loop always moves forward, and leftover bytes that form no item throw.
std::vector<Item> Children(std::span<const uint8_t> payload) {
  std::vector<Item> out;
  while (!payload.empty()) {
    auto it = Next(payload);
    if (!it) throw std::runtime_error("malformed item");
    out.push_back(*it);
    payload = payload.subspan(it->whole.size());
  }
  return out;
}

std::string Hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s = "0x";
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Drops leading zeros as JSON-RPC quantities do: bytes 04 00 give "0x400", and an empty string,
// RLP's zero, gives "0x0".
std::string Quantity(std::span<const uint8_t> b) {
  std::string h = Hex(b).substr(2);
  size_t z = h.find_first_not_of('0');
  return z == std::string::npos ? "0x0" : "0x" + h.substr(z);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Trailing white space goes first, so a final newline does not upset the even-length test. Empty
// input gives no bytes, which Check then refuses.
Bytes FromHex(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) s = s.substr(2);
  if (s.size() % 2) throw std::runtime_error("odd hex length");
  Bytes out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
    // Both digits are tested before they are combined, since -1 would otherwise end up in the
    // byte.
    if (hi < 0 || lo < 0) throw std::runtime_error("not hex");
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

// Throws when the transaction is malformed, but a signature that merely fails to verify still
// yields all the decoded fields, with "valid" false. The Items in it refer to raw.
nlohmann::json Check(const Bytes& raw) {
  if (raw.empty() || raw[0] != 2) throw std::runtime_error("not a dynamic-fee transaction");
  std::span<const uint8_t> body(raw.data() + 1, raw.size() - 1);
  auto top = Next(body);
  // The list must fill the body exactly, so bytes after it are refused.
  if (!top || !top->list || top->whole.size() != body.size()) throw std::runtime_error("bad list");
  auto f = Children(top->payload);
  if (f.size() != 13)
    throw std::runtime_error("expected 13 fields, got " + std::to_string(f.size()));
  // Field 8 is the one list; an empty one, 0xc0, passes.
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i].list != (i == 8))
      throw std::runtime_error("field " + std::to_string(i) + " has the wrong kind");
  // Integers: no leading zero byte; nonce and gas fit 64 bits, the others 256.
  for (size_t i : {0, 1, 2, 3, 4, 6}) {
    const auto& v = f[i].payload;
    // Zero is written as an empty string, so a lone 0x00 byte is refused too.
    if (!v.empty() && v[0] == 0) throw std::runtime_error("integer with a leading zero byte");
    if (v.size() > ((i == 1 || i == 4) ? 8u : 32u)) throw std::runtime_error("integer too large");
  }
  const auto& sig = f[11].payload;
  const auto& pk = f[12].payload;
  const auto& desc = f[9].payload;
  // These sizes have to hold before desc[0] to desc[2] are read and before the fixed-size key span
  // is made from pk.
  if (sig.size() != ml_dsa_87::kSignatureSize || pk.size() != ml_dsa_87::kPublicKeySize ||
      desc.size() != 3)
    throw std::runtime_error("bad signature, public key or descriptor size");

  // The signed list: the first eleven fields, with their own encodings.
  Bytes inner;
  // Copying each item with its header keeps the signed bytes as received. Only the outer header
  // must be rebuilt, because the signature and public key are left out and the list is shorter.
  for (size_t i = 0; i < 11; ++i) inner.insert(inner.end(), f[i].whole.begin(), f[i].whole.end());
  Bytes list;
  if (inner.size() <= 55) {
    list.push_back(static_cast<uint8_t>(0xc0 + inner.size()));
  } else {
    Bytes len;
    for (size_t n = inner.size(); n; n >>= 8)
      len.insert(len.begin(), static_cast<uint8_t>(n & 0xff));
    // For 300 bytes, 0x012c, len holds 01 2c and the header becomes f9 01 2c.
    list.push_back(static_cast<uint8_t>(0xf7 + len.size()));
    list.insert(list.end(), len.begin(), len.end());
  }
  list.insert(list.end(), inner.begin(), inner.end());
  const uint8_t type = 2;
  // The type byte is hashed ahead of the list, as it stands outside the RLP.
  auto digest = crypto::Keccak256({std::span<const uint8_t>(&type, 1), list});

  // The context must match the signer's byte for byte, or verification fails; it ties the
  // signature to the descriptor.
  const uint8_t ctx[8] = {'V', 'O', 'Z', 'I', 1, desc[0], desc[1], desc[2]};
  std::span<const uint8_t, ml_dsa_87::kPublicKeySize> pkf(pk.data(), pk.size());
  const bool ok = ml_dsa_87::Verify(sig, digest, ctx, pkf);
  descriptor::Descriptor d{{desc[0], desc[1], desc[2]}};
  // No field carries the sender; it is derived from the public key and descriptor, and is reported
  // even if the signature fails.
  auto from = common::UnsafeGetAddress(pk, d);

  common::Address to{};
  // Checked before the copy into the fixed-size address; an empty recipient is refused as well.
  if (f[5].payload.size() != common::kAddressLength) throw std::runtime_error("bad recipient");
  std::copy(f[5].payload.begin(), f[5].payload.end(), to.bytes.begin());

  nlohmann::json out;
  out["valid"] = ok;
  if (!ok) out["error"] = "signature does not verify";
  // Taken over the whole input, with type byte, signature and key, so it differs from the signing
  // digest.
  out["hash"] = Hex(crypto::Keccak256(raw));
  out["chainId"] = Quantity(f[0].payload);
  out["nonce"] = Quantity(f[1].payload);
  out["tip"] = Quantity(f[2].payload);
  out["feeCap"] = Quantity(f[3].payload);
  out["gas"] = Quantity(f[4].payload);
  out["to"] = to.String();
  out["value"] = Quantity(f[6].payload);
  out["data"] = Hex(f[7].payload);
  out["from"] = from.String();
  return out;
}

}  // namespace

// The exit status is 0 even on refusal, so a caller has to read "valid" in the JSON. When Check or
// FromHex throws, the object holds only "valid" and "error".
int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  try {
    std::cout << Check(FromHex(text)).dump() << "\n";
  } catch (const std::exception& e) {
    std::cout << nlohmann::json{{"valid", false}, {"error", e.what()}}.dump() << "\n";
  }
  return 0;
}
