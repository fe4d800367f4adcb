#include "common/wipe.h"

#include <cstring>

namespace common {

void Wipe(void* p, std::size_t n) noexcept {
  if (p == nullptr || n == 0) return;
  std::memset(p, 0, n);
  // The barrier makes the stores observable, so they survive dead-store elimination.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

[[gnu::noinline]] void WipeStack() noexcept {
  unsigned char frame[kStackWipeBytes];
  Wipe(frame, sizeof frame);
}

}  // namespace common
