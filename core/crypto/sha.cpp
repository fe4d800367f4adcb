/*
 * Wraps PQClean's one-shot SHA-256 and SHAKE256, and keeps an incremental SHAKE256 state on the
 * heap that is absorbed in parts and squeezed once.
 */
#include "crypto/sha.h"

#include <cstdlib>

#include "common/wipe.h"

extern "C" {
#include "fips202.h"
#include "sha2.h"
}

namespace crypto {

std::array<uint8_t, kSha256Size> Sha256(std::span<const uint8_t> data) {
  std::array<uint8_t, kSha256Size> out{};
  sha256(out.data(), data.data(), data.size());
  return out;
}

std::vector<uint8_t> Shake256(std::span<const uint8_t> data, size_t outlen) {
  std::vector<uint8_t> out(outlen);
  shake256(out.data(), outlen, data.data(), data.size());
  return out;
}

struct Shake256Stream::State {
  shake256incctx ctx;
  bool finalised = false;
};

Shake256Stream::Shake256Stream() : state_(new State) { shake256_inc_init(&state_->ctx); }

Shake256Stream::~Shake256Stream() {
  // The context is released while state_ still holds it; delete alone would not call PQClean's
  // release.
  shake256_inc_ctx_release(&state_->ctx);
  delete state_;
}

void Shake256Stream::Absorb(std::span<const uint8_t> data) {
  if (state_->finalised) std::abort();
  shake256_inc_absorb(&state_->ctx, data.data(), data.size());
}

void Shake256Stream::Squeeze(std::span<uint8_t> out) {
  // Even an empty squeeze finalises the stream, so all the output must be asked for in one call; a
  // second one ends the process.
  if (state_->finalised) std::abort();
  shake256_inc_finalize(&state_->ctx);
  state_->finalised = true;
  shake256_inc_squeeze(out.data(), out.size(), &state_->ctx);
}

}  // namespace crypto
