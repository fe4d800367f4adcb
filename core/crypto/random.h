// The core's one source of secure random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dvrl/result.h"

namespace crypto {

inline constexpr std::string_view kErrRandomSource = "the secure random source failed";

// Fills out with n cryptographically secure random bytes: getrandom(2) natively, the web view's
// crypto.getRandomValues in the module. There is no weaker fallback: when the source fails the
// answer is kErrRandomSource and out holds zeros, which the caller must not use.
[[nodiscard]] dvrl::Result<void> RandomBytes(uint8_t* out, size_t n);

}  // namespace crypto
