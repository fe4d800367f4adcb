/*
 * Encrypts and decrypts with AES-GCM over BearSSL, with the tag stored right after the ciphertext.
 * Both directions check the key and nonce sizes, set up a Gcm, feed the associated data, flip to
 * the payload, run it in place in the result vector and then handle the tag. BearSSL requires this
 * order: associated data cannot follow the flip, and the tag is complete only after the whole
 * payload has run.
 */
#include "crypto/cipher.h"

#include <string>

extern "C" {
#include "bearssl_aead.h"
#include "bearssl_block.h"
#include "bearssl_hash.h"
}

#include "common/wipe.h"

namespace cipher {
namespace {

// Key schedule and GCM state on the stack, wiped whatever the outcome.
struct Gcm {
  br_aes_ct64_ctr_keys keys;
  br_gcm_context ctx;
  Gcm(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce) {
    br_aes_ct64_ctr_init(&keys, key.data(), key.size());
    br_gcm_init(&ctx, &keys.vtable, br_ghash_ctmul64);
    br_gcm_reset(&ctx, nonce.data(), nonce.size());
  }
  ~Gcm() {
    common::Wipe(&keys, sizeof keys);
    common::Wipe(&ctx, sizeof ctx);
  }
  // ctx holds a pointer to keys.vtable, so a copy would go on using the key schedule of the
  // original object.
  Gcm(const Gcm&) = delete;
  Gcm& operator=(const Gcm&) = delete;
};

dvrl::Result<void> CheckParams(std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> nonce) {
  // These are the three AES key lengths. The BearSSL set-up call returns no status, so a wrong
  // length has to be caught before it.
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    return dvrl::Err("crypto/aes: invalid key size " + std::to_string(key.size()));
  }
  if (nonce.size() != kGCMNonceSize) {
    return dvrl::Err("invalid GCM nonce size: " + std::to_string(nonce.size()));
  }
  return {};
}

}  // namespace

dvrl::Result<std::vector<std::uint8_t>> EncryptGCM(std::vector<std::uint8_t> dst,
                                                   std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t> nonce,
                                                   std::span<const std::uint8_t> plaintext,
                                                   std::span<const std::uint8_t> ad) {
  if (auto r = CheckParams(key, nonce); !r) return dvrl::Err(r.error());
  Gcm g(key, nonce);
  if (!ad.empty()) br_gcm_aad_inject(&g.ctx, ad.data(), ad.size());
  br_gcm_flip(&g.ctx);
  // Bytes already in dst stay in front: with 12 of them the ciphertext starts at offset 12 and the
  // tag follows it.
  const std::size_t off = dst.size();
  dst.resize(off + plaintext.size() + kGCMTagSize);
  std::copy(plaintext.begin(), plaintext.end(), dst.begin() + static_cast<std::ptrdiff_t>(off));
  br_gcm_run(&g.ctx, 1, dst.data() + off, plaintext.size());
  br_gcm_get_tag(&g.ctx, dst.data() + off + plaintext.size());
  return dst;
}

dvrl::Result<std::vector<std::uint8_t>> DecryptGCM(std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t> nonce,
                                                   std::span<const std::uint8_t> ciphertext,
                                                   std::span<const std::uint8_t> ad) {
  if (auto r = CheckParams(key, nonce); !r) return dvrl::Err(r.error());
  // Keeps the subtraction below from wrapping round. Input of exactly the tag size passes and
  // gives an empty plaintext if the tag matches.
  if (ciphertext.size() < kGCMTagSize) return dvrl::Err("cipher: message authentication failed");
  Gcm g(key, nonce);
  if (!ad.empty()) br_gcm_aad_inject(&g.ctx, ad.data(), ad.size());
  br_gcm_flip(&g.ctx);
  const std::size_t n = ciphertext.size() - kGCMTagSize;
  std::vector<std::uint8_t> out(ciphertext.begin(),
                                ciphertext.begin() + static_cast<std::ptrdiff_t>(n));
  br_gcm_run(&g.ctx, 0, out.data(), n);
  // The bytes are decrypted before the tag is compared, so on a mismatch they are wiped and the
  // caller gets only the error.
  if (br_gcm_check_tag(&g.ctx, ciphertext.data() + n) != 1) {
    common::Wipe(out);
    return dvrl::Err("cipher: message authentication failed");
  }
  return out;
}

}  // namespace cipher
