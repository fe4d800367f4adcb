#include "crypto/random.h"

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

// A draw waiting for PQClean's next call of its randomness hook; see NextDrawScope.
const uint8_t* g_next_draw = nullptr;
size_t g_next_draw_size = 0;
// Set when the hook could not serve a draw; read (and cleared) by TakeDrawFailure.
bool g_draw_failed = false;

dvrl::Result<void> Failed(uint8_t* out, size_t n) {
  std::memset(out, 0, n);
  return dvrl::Err(std::string(kErrRandomSource));
}

}  // namespace

dvrl::Result<void> RandomBytes(uint8_t* out, size_t n) {
  if (n == 0) return {};
#ifdef __EMSCRIPTEN__
  if (dvrl_random_fill(out, n) != 0) return Failed(out, n);
#else
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(out, n);
    }
    done += static_cast<size_t>(got);
  }
#endif
  return {};
}

namespace internal {

NextDrawScope::NextDrawScope(std::span<const uint8_t> bytes) {
  g_next_draw = bytes.data();
  g_next_draw_size = bytes.size();
  g_draw_failed = false;
}

NextDrawScope::~NextDrawScope() {
  g_next_draw = nullptr;
  g_next_draw_size = 0;
}

bool TakeDrawFailure() {
  const bool failed = g_draw_failed || g_next_draw != nullptr;
  g_draw_failed = false;
  return failed;
}

}  // namespace internal
}  // namespace crypto

// PQClean's randomness hook, whose result PQClean ignores. The core draws every byte it hands
// over beforehand (where a failure can still be answered) and passes them through a scope. An
// unexpected draw is served from the secure source; if that fails, the draw is marked so that
// the caller discards what PQClean made of it.
extern "C" int PQCLEAN_randombytes(uint8_t* out, size_t n) {
  if (crypto::g_next_draw != nullptr && n == crypto::g_next_draw_size) {
    std::memcpy(out, crypto::g_next_draw, n);
    crypto::g_next_draw = nullptr;
    crypto::g_next_draw_size = 0;
    return 0;
  }
  if (!crypto::RandomBytes(out, n)) {
    crypto::g_draw_failed = true;
    return -1;
  }
  return 0;
}
