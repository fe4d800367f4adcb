#include "crypto/random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/random_internal.h"

#ifdef __EMSCRIPTEN__
// Supplied by the glue: crypto.getRandomValues over the module's memory; returns 0 on success.
extern "C" int dvrl_random_fill(uint8_t* out, size_t n);
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace crypto {
namespace {

[[noreturn]] void RandomFailed() {
  std::fputs("dvrl: the secure random source failed\n", stderr);
  std::abort();
}

// A key-generation seed waiting for the next draw; see UseForNextDraw.
const uint8_t* g_next_draw = nullptr;
size_t g_next_draw_size = 0;

}  // namespace

void RandomBytes(uint8_t* out, size_t n) {
  if (n == 0) return;
#ifdef __EMSCRIPTEN__
  if (dvrl_random_fill(out, n) != 0) RandomFailed();
#else
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      RandomFailed();
    }
    done += static_cast<size_t>(got);
  }
#endif
}

namespace internal {

NextDrawScope::NextDrawScope(std::span<const uint8_t> bytes) {
  g_next_draw = bytes.data();
  g_next_draw_size = bytes.size();
}

NextDrawScope::~NextDrawScope() {
  g_next_draw = nullptr;
  g_next_draw_size = 0;
}

}  // namespace internal
}  // namespace crypto

// PQClean's randomness hook. Key generation from a given seed hands that seed to its one draw;
// every other draw (the rnd of hedged signing) comes from the secure source.
extern "C" int PQCLEAN_randombytes(uint8_t* out, size_t n) {
  if (crypto::g_next_draw != nullptr) {
    // Only an exact draw may consume the seed; anything else would be a misuse of the scope.
    if (n != crypto::g_next_draw_size) crypto::RandomFailed();
    std::memcpy(out, crypto::g_next_draw, n);
    crypto::g_next_draw = nullptr;
    crypto::g_next_draw_size = 0;
    return 0;
  }
  crypto::RandomBytes(out, n);
  return 0;
}
