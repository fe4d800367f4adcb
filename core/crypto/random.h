// The core's one source of secure random bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto {

// Fills out with n cryptographically secure random bytes: getrandom(2) natively, the web view's
// crypto.getRandomValues in the module. A failing source is not recoverable and there is no
// weaker fallback: the process aborts instead of returning.
void RandomBytes(uint8_t* out, size_t n);

}  // namespace crypto
