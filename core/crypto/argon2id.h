// Argon2id (RFC 9106, version 0x13) over the reference library, with its working memory
// cleared before it is freed.
#pragma once

#include <cstdint>
#include <span>

#include "dvrl/result.h"

namespace argon2 {

// Derives out.size() bytes into caller-owned out. The password and salt stay the caller's to
// wipe; on failure out is zeroed. Callers bound t, m and p before calling: the memory used is
// about m KiB and is requested at once.
[[nodiscard]] dvrl::Result<void> IDKey(std::span<const std::uint8_t> password,
                                       std::span<const std::uint8_t> salt, std::uint32_t t,
                                       std::uint32_t m_kib, std::uint8_t p,
                                       std::span<std::uint8_t> out);

}  // namespace argon2
